#include "ServerSettings.h"

#include "SecretFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

bool readSecret(const QSettings &ini, const QString &key, QString &secret, QString &error)
{
    const QString path = ini.value(key).toString();
    if (path.isEmpty())
        return true;
    const std::optional<QString> value = SecretFile::read(path, error);
    if (!value) {
        error = QStringLiteral("[%1]: %2").arg(key, error);
        return false;
    }
    secret = *value;
    return true;
}

} // namespace

QString ServerSettings::exportFolder() const
{
    // The remote path is relative to the served root even when written with a leading "/".
    QString relative = ftpPath;
    // QDir::filePath returns an absolute path unchanged, so a leading "/" would drop ftpRoot. With
    // root "/srv/ftp" and path "/out/", the stripped "out/" gives "/srv/ftp/out"; cleanPath
    // removes the last separator.
    while (relative.startsWith(u'/'))
        relative.remove(0, 1);
    return QDir::cleanPath(QDir(ftpRoot).filePath(relative));
}

QString ServerSettings::ftpConnectString() const
{
    return QStringLiteral("Address=") + ftpAddress + QStringLiteral("&Login=") + ftpLogin +
           QStringLiteral("&Password=") + ftpPassword + QStringLiteral("&Path=") + ftpPath;
}

std::optional<ServerSettings> ServerSettings::load(const QString &path, QString &error)
{
    if (!QFileInfo(path).isFile()) {
        error = QStringLiteral("settings file %1 does not exist").arg(path);
        return std::nullopt;
    }
    const QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) {
        error = QStringLiteral("settings file %1 cannot be read").arg(path);
        return std::nullopt;
    }
    ServerSettings s;
    s.host = ini.value(QStringLiteral("Server/Host"), s.host).toString();
    bool ok = true;
    const int port = ini.value(QStringLiteral("Server/Port"), 0).toInt(&ok);
    if (!ok || port < 0 || port > 65535) {
        error = QStringLiteral("[Server] Port must be a number from 0 to 65535");
        return std::nullopt;
    }
    s.port = quint16(port);
    s.maxClients = ini.value(QStringLiteral("Server/MaxClients"), s.maxClients).toInt(&ok);
    if (!ok || s.maxClients < 1) {
        error = QStringLiteral("[Server] MaxClients must be a positive number");
        return std::nullopt;
    }

    s.database.driver = ini.value(QStringLiteral("Database/Driver"), s.database.driver).toString();
    s.database.name = ini.value(QStringLiteral("Database/Name")).toString();
    if (s.database.name.isEmpty()) {
        error = QStringLiteral("[Database] Name is not set");
        return std::nullopt;
    }
    s.database.host = ini.value(QStringLiteral("Database/Host")).toString();
    s.database.port = ini.value(QStringLiteral("Database/Port"), 0).toInt();
    s.database.user = ini.value(QStringLiteral("Database/User")).toString();
    if (!readSecret(ini, QStringLiteral("Database/PasswordFile"), s.database.password, error))
        return std::nullopt;

    s.ftpAddress = ini.value(QStringLiteral("Ftp/Address")).toString();
    s.ftpLogin = ini.value(QStringLiteral("Ftp/Login")).toString();
    s.ftpPath = ini.value(QStringLiteral("Ftp/Path")).toString();
    s.ftpRoot = ini.value(QStringLiteral("Ftp/Root")).toString();
    if (!readSecret(ini, QStringLiteral("Ftp/PasswordFile"), s.ftpPassword, error))
        return std::nullopt;

    s.targetDir = ini.value(QStringLiteral("Client/TargetDir")).toString();
    s.logFile = ini.value(QStringLiteral("Log/File")).toString();

    const QString plain = ini.value(QStringLiteral("Register/PlainFile"), QStringLiteral("false")).toString();
    if (plain != u"true" && plain != u"false") {
        error = QStringLiteral("[Register] PlainFile must be true or false");
        return std::nullopt;
    }
    s.registerOptions.plainFile = plain == u"true";
    s.registerOptions.compressionLevel =
        ini.value(QStringLiteral("Register/CompressionLevel"), s.registerOptions.compressionLevel).toInt(&ok);
    if (!ok || s.registerOptions.compressionLevel < 1 || s.registerOptions.compressionLevel > 9) {
        error = QStringLiteral("[Register] CompressionLevel must be a number from 1 to 9");
        return std::nullopt;
    }
    return s;
}
