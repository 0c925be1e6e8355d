#include "ServerSettings.h"

#include "SecretFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <utility>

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

bool positive(const QSettings &ini, const QString &key, int &value, QString &error)
{
    bool ok = true;
    value = ini.value(key, value).toInt(&ok);
    if (ok && value > 0)
        return true;
    error = QStringLiteral("[%1] %2 must be a positive number")
                .arg(key.section(u'/', 0, 0), key.section(u'/', 1));
    return false;
}

bool readLimits(const QSettings &ini, ServerSettings &s, QString &error)
{
    s.maxClientsPerPeer = std::max(1, s.maxClients / 4);
    if (!positive(ini, QStringLiteral("Server/MaxClientsPerPeer"), s.maxClientsPerPeer, error) ||
        !positive(ini, QStringLiteral("Server/OpenTimeoutMs"), s.openTimeoutMs, error) ||
        !positive(ini, QStringLiteral("Server/IdleTimeoutMs"), s.idleTimeoutMs, error) ||
        !positive(ini, QStringLiteral("Ftp/KeepHours"), s.keepHours, error))
        return false;
    if (s.maxClientsPerPeer > s.maxClients) {
        error = QStringLiteral("[Server] MaxClientsPerPeer may not exceed MaxClients");
        return false;
    }
    return true;
}

bool readTls(const QSettings &ini, const QString &path, ServerSettings &s, QString &error)
{
    const QString tls = ini.value(QStringLiteral("Server/Tls"), QStringLiteral("true")).toString().trimmed();
    if (tls != u"true" && tls != u"false") {
        error = QStringLiteral("[Server] Tls must be true or false");
        return false;
    }
    s.tls = tls == u"true";
    if (!s.tls)
        return true;
    const QDir folder = QFileInfo(path).absoluteDir();
    s.certFile = ini.value(QStringLiteral("Server/CertFile")).toString();
    s.keyFile = ini.value(QStringLiteral("Server/KeyFile")).toString();
    if (s.certFile.isEmpty() || s.keyFile.isEmpty()) {
        error = QStringLiteral("[Server] Tls=true needs CertFile and KeyFile (or Tls=false for plain TCP)");
        return false;
    }
    s.certFile = folder.absoluteFilePath(s.certFile);
    s.keyFile = folder.absoluteFilePath(s.keyFile);
    return true;
}

// The connection string separates items with "&" and ends with the line: neither may be in a value.
bool checkFtp(const ServerSettings &s, QString &error)
{
    const std::pair<const char *, const QString *> values[] = {{"Login", &s.ftpLogin},
                                                               {"PasswordFile", &s.ftpPassword},
                                                               {"Path", &s.ftpPath},
                                                               {"Address", &s.ftpAddress}};
    for (const auto &[key, value] : values) {
        if (value->contains(u'&') || value->contains(u'\n') || value->contains(u'\r')) {
            error = QStringLiteral(
                        "[Ftp] %1 holds \"&\" or a line break, which the connection string cannot carry")
                        .arg(QLatin1StringView(key));
            return false;
        }
    }
    // Without these no client could download what the server generates.
    const std::pair<const char *, const QString *> required[] = {
        {"Address", &s.ftpAddress}, {"Login", &s.ftpLogin}, {"PasswordFile", &s.ftpPassword}};
    for (const auto &[key, value] : required) {
        if (value->isEmpty()) {
            error = QStringLiteral("[Ftp] %1 is not set (or its file is empty)").arg(QLatin1StringView(key));
            return false;
        }
    }
    if (s.ftpRoot.isEmpty() || !QFileInfo(s.ftpRoot).isDir()) {
        error = QStringLiteral("[Ftp] Root %1 is not an existing folder").arg(s.ftpRoot);
        return false;
    }
    return true;
}

} // namespace

QString ServerSettings::exportFolder() const
{
    // The remote path is relative to the served root even when written with a leading "/".
    QString relative = ftpPath;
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

    if (!readLimits(ini, s, error) || !checkFtp(s, error))
        return std::nullopt;
    if (!readTls(ini, path, s, error))
        return std::nullopt;
    s.usersFile = ini.value(QStringLiteral("Users/File"), QStringLiteral("users.db")).toString();
    if (QFileInfo(s.usersFile).isRelative())
        s.usersFile = QFileInfo(path).absoluteDir().filePath(s.usersFile);

    s.targetDir = ini.value(QStringLiteral("Client/TargetDir")).toString();
    s.logFile = ini.value(QStringLiteral("Log/File")).toString();
    return s;
}
