#pragma once

#include "InhouseExport.h"

#include <QString>

// Where the application server is: read from the host shell's settings file ([AppServer] Host, Port)
// at every call, so a changed setting is seen at the next connection. The shell names the file once at
// start-up. A missing file or key raises Exception with a message for the user.
namespace WebSettings {
INHOUSE_EXPORT void setSettingsFile(const QString &path);
INHOUSE_EXPORT QString settingsFile();
} // namespace WebSettings

INHOUSE_EXPORT QString WebURL();
INHOUSE_EXPORT int WebPort();
