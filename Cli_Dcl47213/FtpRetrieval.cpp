#include "FtpRetrieval.h"

#include "FileNameRule.h"
#include "FileOps.h"
#include "FtpDownload.h"
#include "FtpSettings.h"
#include "WebSettings.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace FtpRetrieval {
namespace {

QString valueOf(const QStringList &items, QLatin1StringView name)
{
    for (const QString &item : items) {
        const qsizetype equals = item.indexOf(u'=');
        if (equals > 0 && QStringView(item).left(equals).compare(name, Qt::CaseInsensitive) == 0)
            return item.mid(equals + 1);
    }
    return QString();
}

} // namespace

void SeparaConnectString(const QString &connectString, QString &address, QString &login, QString &password,
                         QString &path)
{
    QString copy = connectString;
    copy.replace(u'&', QStringLiteral("\r\n"));
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    const QStringList items = copy.split(lineEnd);
    address = valueOf(items, QLatin1StringView("Address"));
    login = valueOf(items, QLatin1StringView("Login"));
    password = valueOf(items, QLatin1StringView("Password"));
    path = valueOf(items, QLatin1StringView("Path"));
}

bool BaixaArquivoFTP(const QString &address, const QString &login, const QString &password,
                     const QString &localFile, const QString &remoteFile, QString *motivo, qint64 tamanho,
                     const QByteArray &sha256)
{
    try {
        // A link's target is none of ours to change; the download replaces the link itself.
        if (!QFileInfo(localFile).isSymLink())
            FileOps::SetFileAttributesNormal(localFile);
        const FtpSettings settings = FtpSettings::fromIni(WebSettings::settingsFile());
        const FtpResult result = FtpDownload::get(FtpEndpoint{address, login, password}, remoteFile,
                                                  localFile, settings, ArchiveExpectation{tamanho, sha256});
        if (motivo)
            *motivo = result.error;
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
    // isSymLink looks at the link itself, so a broken link also counts.
    return !path.isEmpty() && QFileInfo(path).isSymLink();
}

bool isRefusedNameCharacter(QChar c)
{
    return FileNameRule::isFilteredCharacter(c);
}

bool isValidFileName(const QString &name)
{
    // problem returns a text describing what is wrong; an empty text means the name is accepted.
    return FileNameRule::problem(name).isEmpty();
}

} // namespace FtpRetrieval
