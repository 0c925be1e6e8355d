#pragma once

#include <QLoggingCategory>

// Log of the FTP download and the archive extraction (English; never secrets).
Q_DECLARE_LOGGING_CATEGORY(lcTransfer)
