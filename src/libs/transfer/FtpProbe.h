#pragma once

#include "FtpEndpoint.h"
#include "FtpResult.h"
#include "FtpSettings.h"

#include <QString>

// Logs in to an FTP account and enters a folder, transferring nothing: whether the account a server
// hands out works, before any client tries it.
namespace FtpProbe {

// folder is relative to the folder the login starts in ("exports/"), or empty for that folder.
// Never throws; blocks the calling thread for at most the connect and response time-outs.
FtpResult login(const FtpEndpoint &where, const QString &folder, const FtpSettings &settings);

} // namespace FtpProbe
