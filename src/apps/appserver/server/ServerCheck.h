#pragma once

#include <QString>

#include <cstdio>

// "redf-appserver --config FILE check": what the server needs before it can serve, one line per item
// on out, "OK" or what is wrong and how to mend it: the settings file read whole, the company database,
// the server's own database, the TLS certificate and key, the export folder's owner and modes, the log
// file and the FTP logins handed to the clients (the shared one, or a throw-away login of an export's
// own, made, tried and removed again).
namespace ServerCheck {

// 0 when every item is OK, else 1.
int run(const QString &settingsFile, std::FILE *out);

} // namespace ServerCheck
