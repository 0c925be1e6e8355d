#pragma once

#include "PlatformExport.h"

#include <QDate>

// DecodeDate of the original platform.
PLATFORM_EXPORT void DecodeDate(const QDate &date, quint16 &year, quint16 &month, quint16 &day);
