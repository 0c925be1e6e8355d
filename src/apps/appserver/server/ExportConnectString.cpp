/*
 * Builds the FTP connect string as items joined by &, with either the shared login or the export's
 * own.
 */
#include "ExportConnectString.h"

#include "SessionContext.h"

namespace {

QString items(const QString &address, const QString &login, const QString &password, const QString &path)
{
    return QStringLiteral("Address=") + address + QStringLiteral("&Login=") + login +
           QStringLiteral("&Password=") + password + QStringLiteral("&Path=") + path;
}

} // namespace

QString ExportConnectString::build(const FtpAccess &ftp, ExportFolders &exports,
                                   const std::optional<Generation> &last)
{
    // Path and token are joined directly: "/out/" and token t give "/out/t/".
    if (!exports.hasLogins())
        return items(ftp.address, ftp.login, ftp.password, last ? ftp.path + last->token + u'/' : ftp.path);
    const std::optional<QString> password = last ? exports.loginPassword(last->token) : std::nullopt;
    // Without a password the login stays empty too; the shared one is no fallback.
    if (!password)
        return items(ftp.address, {}, {}, {});
    return items(ftp.address, last->token, *password, {});
}
