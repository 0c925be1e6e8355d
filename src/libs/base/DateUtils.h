#pragma once

#include "BaseExport.h"

#include <QDate>

// DecodeDate of the original platform.
BASE_EXPORT void DecodeDate(const QDate &date, quint16 &year, quint16 &month, quint16 &day);
