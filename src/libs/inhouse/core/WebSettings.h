#pragma once

#include "InhouseExport.h"

#include <QString>

// Where the application server is: [AppServer] Host and Port of the host shell's settings file, read
// (by AppServerSettings) at every call, so a changed setting is seen at the next connection. The shell
// names the file once at start-up. A missing file or key, or a port that cannot be read, raises
// Exception with a message for the user.
namespace WebSettings {
INHOUSE_EXPORT void setSettingsFile(const QString &path);
INHOUSE_EXPORT QString settingsFile();
} // namespace WebSettings

INHOUSE_EXPORT QString WebURL();
INHOUSE_EXPORT int WebPort();
