/*
 * Gives the screen plain functions over the connect string, the FTP download and the file-name
 * rule. The download is the one with a policy of its own: it turns exceptions and results alike
 * into a bool and optional outputs, so it can run on a worker thread without an exception leaving
 * it. The others pass their question on and hold no state.
 */
#include "FtpRetrieval.h"

#include "ConnectString.h"
#include "FileNameRule.h"
#include "FileOps.h"
#include "FtpDownload.h"
#include "FtpSettings.h"
#include "WebSettings.h"

#include <QFileInfo>

namespace FtpRetrieval {

void SeparaConnectString(const QString &connectString, QString &address, QString &login, QString &password,
                         QString &path)
{
    const ConnectString items = ConnectString::split(connectString);
    address = items.address;
    login = items.login;
    password = items.password;
    path = items.path;
}

bool BaixaArquivoFTP(const QString &address, const QString &login, const QString &password,
                     const QString &localFile, const QString &remoteFile, QString *motivo, qint64 tamanho,
                     const QByteArray &sha256, const TransferControl *control, bool *cancelado,
                     EarlyRegister *early)
{
    // Reading the settings is inside the try too, so a failure there also comes back as false with
    // a reason.
    try {
        FileOps::SetFileAttributesNormal(localFile); // a link is replaced by the download, not changed
        const FtpSettings settings = FtpSettings::fromIni(WebSettings::settingsFile());
        const FtpResult result = FtpDownload::get(FtpEndpoint{address, login, password}, remoteFile,
                                                  localFile, settings, ArchiveExpectation{tamanho, sha256},
                                                  control ? *control : TransferControl{}, early);
        if (motivo)
            *motivo = result.error;
        // Written only when get() returns. After an exception the caller's value stands, so it
        // must be initialised to false.
        if (cancelado)
            *cancelado = result.cancelled;
        return result.ok;
    } catch (const std::exception &error) {
        if (motivo)
            *motivo = QString::fromUtf8(error.what());
        return false;
    } catch (...) {
        if (motivo)
            *motivo = QStringLiteral("Falha inesperada ao baixar o arquivo via FTP.");
        return false;
    }
}

bool isLink(const QString &path)
{
    // An existence test follows the link and misses one whose target is gone; this looks at the
    // link itself.
    return !path.isEmpty() && QFileInfo(path).isSymLink();
}

bool isRefusedNameCharacter(QChar c)
{
    return FileNameRule::isFilteredCharacter(c);
}

bool isValidFileName(const QString &name)
{
    return FileNameRule::problem(name).isEmpty();
}

} // namespace FtpRetrieval
