#pragma once

#include "FtpEndpoint.h"
#include "FtpResult.h"
#include "FtpSettings.h"

#include <QString>

// Logs in to an FTP account, over TLS as settings say (RequireTls, CaFile, Fingerprint), and enters a
// folder or finds a file, transferring nothing: whether the account a server hands out works, before
// any client tries it.
namespace FtpProbe {

// folder is relative to the folder the login starts in ("exports/"), or empty for that folder.
// Never throws; blocks the calling thread for at most the connect and response time-outs.
FtpResult login(const FtpEndpoint &where, const QString &folder, const FtpSettings &settings);
// The same, then asks for the size of file (a name in the folder the login starts in): the login lands
// in the folder that holds it.
FtpResult find(const FtpEndpoint &where, const QString &file, const FtpSettings &settings);

} // namespace FtpProbe
