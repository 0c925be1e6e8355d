/*
 * Turns the INI file into the settings the shell starts with, and refuses bad values before a
 * window opens. Database values are read and kept, while keys used only later are read for their
 * checks and their results dropped. Complaints raised as SettingsError leave load as Exception,
 * the type that also reports a missing database name or an unusable password file.
 */
#include "ShellSettings.h"

#include "Exception.h"
#include "SecretFile.h"
#include "SettingsError.h"
#include "SettingsReader.h"

#include <QDir>

#include <algorithm>
#include <limits>

namespace {

QString missing(const QString &group, const QString &key, const QString &file)
{
    return QStringLiteral("Configuração ausente: [%1] %2 em %3.").arg(group, key, file);
}

TDatabaseSettings readDatabase(const SettingsReader &ini)
{
    const QString section = QStringLiteral("Database");
    TDatabaseSettings db;
    db.driver = ini.text(section, QStringLiteral("Driver"), QStringLiteral("QSQLITE"));
    // The rest of the function tells only these two drivers apart, so another name must not get
    // past this point.
    if (db.driver != QLatin1String("QSQLITE") && db.driver != QLatin1String("QPSQL"))
        ini.refuse(section, QStringLiteral("Driver"),
                   QStringLiteral("driver não suportado; use QSQLITE ou QPSQL"));
    db.name = ini.text(section, QStringLiteral("Name"));
    if (db.name.isEmpty())
        throw Exception(missing(section, QStringLiteral("Name"), ini.file()));
    // For SQLite the name is a file and is read again as a path; for PostgreSQL it stays the plain
    // database name.
    if (db.driver == QLatin1String("QSQLITE"))
        db.name = ini.path(section, QStringLiteral("Name"));
    db.host = ini.text(section, QStringLiteral("Host"));
    db.port = ini.integer(section, QStringLiteral("Port"), 0, 1, 65535);
    db.user = ini.text(section, QStringLiteral("User"));
    const QString passwordFile = ini.path(section, QStringLiteral("PasswordFile"));
    // A configured password file takes precedence, and its errors are raised rather than falling
    // back to the environment variable.
    db.password =
        passwordFile.isEmpty() ? qEnvironmentVariable("REDF_DB_PASSWORD") : readSecretFile(passwordFile);
    return db;
}

// Keys that the screen and its components read later, at each connection or download: checked now, so
// a value that cannot be read stops the shell at start rather than an export halfway.
void checkLaterKeys(const SettingsReader &ini)
{
    constexpr int most = std::numeric_limits<int>::max();
    const QString appServer = QStringLiteral("AppServer");
    ini.integer(appServer, QStringLiteral("Port"), 0, 1, 65535);
    ini.integer(appServer, QStringLiteral("ConnectTimeoutMs"), 0, 1, most);
    ini.integer(appServer, QStringLiteral("CallTimeoutMs"), 0, 1, most);
    ini.boolean(appServer, QStringLiteral("Tls"), true);
    // Separators and case do not matter: "AB:CD" and "ab cd" both become "abcd". The check works
    // on this reduced form, where a SHA-256 of 32 bytes takes 64 characters.
    const QString pin =
        ini.text(appServer, QStringLiteral("Fingerprint")).toLower().remove(u':').remove(u' ');
    // An absent or empty fingerprint is accepted; only one that is present must have the full
    // form.
    if (!pin.isEmpty() && (pin.size() != 64 || !std::all_of(pin.begin(), pin.end(), [](QChar c) {
                               return c.isDigit() || (c >= u'a' && c <= u'f');
                           })))
        ini.refuse(appServer, QStringLiteral("Fingerprint"),
                   QStringLiteral("esperado o SHA-256 do certificado, 64 dígitos hexadecimais"));
    const QString ftp = QStringLiteral("Ftp");
    for (const char *key :
         {"ConnectTimeoutSec", "ResponseTimeoutSec", "StallTimeoutSec", "MinSpeedBytesPerSec"})
        ini.integer(ftp, QLatin1String(key), 0, 1, most);
    ini.integer64(ftp, QStringLiteral("MaxArchiveBytes"), 0, 1, std::numeric_limits<qint64>::max());
    for (const char *key : {"Epsv", "RequireTls"})
        ini.boolean(ftp, QLatin1String(key), false);
}

} // namespace

ShellSettings ShellSettings::load(const QString &path, const QString &applicationDir)
{
    try {
        const SettingsReader ini(path);
        ShellSettings settings;
        settings.file = ini.file();
        settings.database = readDatabase(ini);
        checkLaterKeys(ini);
        settings.pluginPath = ini.path(QStringLiteral("Plugin"), QStringLiteral("Path"));
        // Without a configured path the plug-in is looked up beside the program's folder: with the
        // program in /opt/redf/bin, cleanPath folds the ".." and gives a file in /opt/redf/lib.
        if (settings.pluginPath.isEmpty())
            settings.pluginPath = QDir::cleanPath(
                QDir(applicationDir).absoluteFilePath(QStringLiteral("../lib/libPkg_Dcl47213.so")));
        return settings;
    } catch (const SettingsError &error) {
        throw Exception(error.text());
    }
}
