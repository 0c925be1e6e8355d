#pragma once

#include "ArchiveExpectation.h"
#include "FtpEndpoint.h"
#include "FtpResult.h"
#include "FtpSettings.h"
#include "TransferControl.h"

#include <QString>

class EarlyRegister;

// Binary download of one file over FTP into a local file, all or nothing.
namespace FtpDownload {

// remoteFile is relative to the folder the login starts in, or absolute when it starts with "/".
// The data goes to a new temporary file beside localFile, which replaces localFile (a read-only file
// or a link included; a link is replaced, not followed) only when the transfer completed with the
// size the server announced. A failed transfer leaves nothing behind. Never throws; blocks the
// calling thread until done, timed out or cancelled through control.
// With an expectation announced, the file must also have exactly that size and SHA-256.
// With early given and the size announced, the file's last bytes are fetched first for it, and it
// follows the file as it lands (see EarlyRegister).
FtpResult get(const FtpEndpoint &where, const QString &remoteFile, const QString &localFile,
              const FtpSettings &settings, const ArchiveExpectation &expected = {},
              const TransferControl &control = {}, EarlyRegister *early = nullptr);

} // namespace FtpDownload
