/*
 * Builds a ServerSettings from an ini file, or gives one error text. A refused value leaves the
 * reader as a SettingsError, which load() turns into the same empty result that read() returns
 * when its final checks fail. The order of reading matters: several limits use values read earlier
 * as their bounds, and unknown keys are rejected once the known ones have been asked for. The
 * final checks cover rules that span more than one key.
 */
#include "ServerSettings.h"

#include "DatabaseSettings.h"
#include "SettingsError.h"
#include "SettingsReader.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>

#include <algorithm>
#include <utility>

namespace {

// Needs maxClients to be read already, as it sets both the default and the upper bound of the
// limit per peer.
void readLimits(const SettingsReader &ini, ServerSettings &s)
{
    const QString server = QStringLiteral("Server");
    constexpr int most = 24 * 3600 * 1000;
    // The default is a quarter of all clients, but at least one: MaxClients=10 gives 2, and
    // MaxClients=3 gives 0 by integer division, raised to 1.
    s.maxClientsPerPeer = ini.integer(server, QStringLiteral("MaxClientsPerPeer"),
                                      std::max(1, s.maxClients / 4), 1, s.maxClients);
    s.openTimeoutMs = ini.integer(server, QStringLiteral("OpenTimeoutMs"), s.openTimeoutMs, 1, most);
    s.idleTimeoutMs = ini.integer(server, QStringLiteral("IdleTimeoutMs"), s.idleTimeoutMs, 1, most);
    // Bounded by the open timeout read just above, so a handshake cannot be given longer than the
    // whole login.
    s.handshakeTimeoutMs =
        ini.integer(server, QStringLiteral("HandshakeTimeoutMs"), s.handshakeTimeoutMs, 1, s.openTimeoutMs);
    s.keepHours = ini.integer(QStringLiteral("Ftp"), QStringLiteral("KeepHours"), s.keepHours, 1, 24 * 365);
}

void readLoginLimits(const SettingsReader &ini, ServerSettings &s)
{
    const QString server = QStringLiteral("Server");
    // The field's present value serves as the default and is then overwritten through the
    // reference, so a missing key keeps what the struct starts with.
    const auto read = [&](const char *key, int &value, int least, int most) {
        value = ini.integer(server, QString::fromLatin1(key), value, least, most);
    };
    read("MaxPreLogin", s.maxPreLogin, 1, 100000);
    // One peer may exceed neither the total before login nor its own share of connections: with
    // MaxPreLogin=50 and 25 clients per peer the bound is 25. This is why readLimits() has to run
    // first.
    read("MaxPreLoginPerPeer", s.maxPreLoginPerPeer, 1, std::min(s.maxPreLogin, s.maxClientsPerPeer));
    read("LoginWorkers", s.loginWorkers, 1, 64);
    read("LoginQueue", s.loginQueue, 1, 100000);
    read("LoginQueuePerPeer", s.loginQueuePerPeer, 1, s.loginQueue);
    read("FailuresBeforeLimit", s.failuresBeforeLimit, 1, 1000);
    // Always above the failure limit: with FailuresBeforeLimit=5 the smallest accepted value is 6.
    read("UserChecksPerMinute", s.userChecksPerMinute, s.failuresBeforeLimit + 1, 100000);
    read("PeerChecksPerMinute", s.peerChecksPerMinute, 1, 100000);
    read("LogLinesPerPeerPerMinute", s.logLinesPerPeerPerMinute, 1, 100000);
    read("LimitMinuteMs", s.limitMinuteMs, 1000, 3600000);
}

bool checkTls(const SettingsReader &ini, const ServerSettings &s, QString &error)
{
    // Tests just that both paths are given; the files themselves are not opened here.
    if (s.tls && (s.certFile.isEmpty() || s.keyFile.isEmpty())) {
        error = QStringLiteral("[Server] Tls=true em %1 pede CertFile e KeyFile (ou Tls=false para TCP sem "
                               "criptografia)")
                    .arg(ini.file());
        return false;
    }
    return true;
}

// The connection string separates items with "&" and ends with the line: neither may be in a value.
bool checkFtp(const ServerSettings &s, QString &error)
{
    // Pointers to the fields, so the values are not copied and the second table can be compared by
    // address.
    const std::pair<const char *, const QString *> values[] = {{"Login", &s.ftpLogin},
                                                               {"PasswordFile", &s.ftpPassword},
                                                               {"Path", &s.ftpPath},
                                                               {"Address", &s.ftpAddress}};
    for (const auto &[key, value] : values) {
        if (value->contains(u'&') || value->contains(u'\n') || value->contains(u'\r')) {
            // Names the key and not its value, which may be the password read from PasswordFile.
            error = QStringLiteral("[Ftp] %1 contém \"&\" ou uma quebra de linha, que a string de conexão "
                                   "não pode levar")
                        .arg(QLatin1StringView(key));
            return false;
        }
    }
    // Without these no client could download what the server generates.
    const std::pair<const char *, const QString *> required[] = {
        {"Address", &s.ftpAddress}, {"Login", &s.ftpLogin}, {"PasswordFile", &s.ftpPassword}};
    for (const auto &[key, value] : required) {
        // Each export's own login replaces the shared one.
        if (!s.ftpLoginFile.isEmpty() && value != &s.ftpAddress)
            continue;
        if (value->isEmpty()) {
            error = QStringLiteral("[Ftp] %1 não informado (ou o arquivo dele está vazio)")
                        .arg(QLatin1StringView(key));
            return false;
        }
    }
    // Catches a Root that is missing or is a plain file, since exportFolder() builds on it.
    if (s.ftpRoot.isEmpty() || !QFileInfo(s.ftpRoot).isDir()) {
        error = QStringLiteral("[Ftp] Root %1 não é uma pasta existente").arg(s.ftpRoot);
        return false;
    }
    return true;
}

} // namespace

QString ServerSettings::exportFolder() const
{
    // The remote path is relative to the served root even when written with a leading "/".
    QString relative = ftpPath;
    // QDir::filePath() returns an absolute path unchanged, so without this Root "/srv/ftp" and
    // Path "/out" would give "/out" instead of "/srv/ftp/out". An empty Path yields the root
    // itself.
    while (relative.startsWith(u'/'))
        relative.remove(0, 1);
    return QDir::cleanPath(QDir(ftpRoot).filePath(relative));
}

std::optional<ServerSettings> ServerSettings::load(const QString &path, QString &error)
{
    try {
        // The reader is built inside the try, so a refusal while opening the file is reported like
        // one for a bad value.
        return read(SettingsReader(path), error);
    } catch (const SettingsError &refused) {
        error = refused.text();
        return std::nullopt;
    }
}

// Relative paths are relative to the settings file's folder, wherever the server is started.
std::optional<ServerSettings> ServerSettings::read(const SettingsReader &ini, QString &error)
{
    ServerSettings s;
    const QString server = QStringLiteral("Server");
    s.host = ini.text(server, QStringLiteral("Host"), s.host);
    // Parses literal addresses and does no name lookup, so "localhost" is refused.
    if (QHostAddress address; !address.setAddress(s.host))
        ini.refuse(server, QStringLiteral("Host"), QStringLiteral("esperado um endereço IP, como 127.0.0.1"));
    // The range makes the cast to quint16 lossless; 0 is both allowed and the default.
    s.port = quint16(ini.integer(server, QStringLiteral("Port"), 0, 0, 65535));
    s.maxClients = ini.integer(server, QStringLiteral("MaxClients"), s.maxClients, 1, 100000);

    s.database = DatabaseSettings::read(ini);

    const QString ftp = QStringLiteral("Ftp");
    s.ftpAddress = ini.text(ftp, QStringLiteral("Address"));
    s.ftpLogin = ini.text(ftp, QStringLiteral("Login"));
    s.ftpPath = ini.text(ftp, QStringLiteral("Path")); // remote: not a local path
    s.ftpRoot = ini.path(ftp, QStringLiteral("Root"), QStringLiteral("."));
    s.ftpPassword = ini.secret(ftp, QStringLiteral("PasswordFile"));
    s.ftpLoginFile = ini.path(ftp, QStringLiteral("LoginFile"));
    s.ftpTls = FtpSettings::readTls(ini);

    // These two calls stay in this order and after MaxClients, because each uses limits set before
    // it.
    readLimits(ini, s);
    readLoginLimits(ini, s);
    s.tls = ini.boolean(server, QStringLiteral("Tls"), true);
    s.certFile = ini.path(server, QStringLiteral("CertFile"));
    s.keyFile = ini.path(server, QStringLiteral("KeyFile"));
    s.usersFile = ini.path(QStringLiteral("Users"), QStringLiteral("File"), QStringLiteral("users.db"));
    // usersFile has a default and so cannot show whether the key was written; has() can.
    if (s.database.driver == u"QPSQL" && ini.has(QStringLiteral("Users"), QStringLiteral("File")))
        ini.refuse(
            QStringLiteral("Users"), QStringLiteral("File"),
            QStringLiteral("com Driver=QPSQL os usuários e a auditoria ficam no PostgreSQL; retire a chave"));
    QString proxyError;
    const std::optional<TrustedProxies> proxies =
        TrustedProxies::parse(ini.text(server, QStringLiteral("TrustedProxies")), proxyError);
    // refuse() has to leave by exception here, since the value is dereferenced right after.
    if (!proxies)
        ini.refuse(server, QStringLiteral("TrustedProxies"), proxyError);
    s.trustedProxies = *proxies;

    s.targetDir = ini.path(QStringLiteral("Client"), QStringLiteral("TargetDir"));
    s.logFile = ini.path(QStringLiteral("Log"), QStringLiteral("File"));

    const QString reg = QStringLiteral("Register");
    s.registerOptions.plainFile = ini.boolean(reg, QStringLiteral("PlainFile"), s.registerOptions.plainFile);
    s.registerOptions.compressionLevel =
        ini.integer(reg, QStringLiteral("CompressionLevel"), s.registerOptions.compressionLevel, 1, 9);
    // Every key the server knows has been read above; a misspelt one is named before what it left unset.
    ini.rejectUnknown();
    // FTP is checked first, so a file that breaks both rules reports the FTP one.
    if (!checkFtp(s, error) || !checkTls(ini, s, error))
        return std::nullopt;
    return s;
}
