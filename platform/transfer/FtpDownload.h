#pragma once

#include "FtpEndpoint.h"
#include "FtpResult.h"
#include "FtpSettings.h"
#include "TransferControl.h"

#include <QString>

// Binary download of one file over FTP into a local file, all or nothing.
class FtpDownload
{
public:
    // remoteFile is relative to the folder the login starts in, or absolute when it starts with "/".
    // The data goes to a temporary file beside localFile, which replaces localFile (even a read-only
    // one) only when the transfer completed with the size the server announced. Never throws; blocks
    // the calling thread until done, timed out or cancelled through control.
    static FtpResult get(const FtpEndpoint &where, const QString &remoteFile, const QString &localFile,
                         const FtpSettings &settings, const TransferControl &control = {});
};
