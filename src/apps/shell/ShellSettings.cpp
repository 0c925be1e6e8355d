#include "ShellSettings.h"

#include "DatabaseSettings.h"
#include "Exception.h"
#include "FtpSettings.h"
#include "SettingsError.h"
#include "SettingsReader.h"

#include <QDir>

#include <algorithm>
#include <limits>

namespace {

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
    const QString pin =
        ini.text(appServer, QStringLiteral("Fingerprint")).toLower().remove(u':').remove(u' ');
    if (!pin.isEmpty() && (pin.size() != 64 || !std::all_of(pin.begin(), pin.end(), [](QChar c) {
                               return c.isDigit() || (c >= u'a' && c <= u'f');
                           })))
        ini.refuse(appServer, QStringLiteral("Fingerprint"),
                   QStringLiteral("esperado o SHA-256 do certificado, 64 dígitos hexadecimais"));
    FtpSettings::read(ini);
}

} // namespace

ShellSettings ShellSettings::load(const QString &path, const QString &applicationDir)
{
    try {
        const SettingsReader ini(path);
        ShellSettings settings;
        settings.file = ini.file();
        settings.database = DatabaseSettings::read(ini);
        checkLaterKeys(ini);
        settings.pluginPath = ini.path(QStringLiteral("Plugin"), QStringLiteral("Path"));
        if (settings.pluginPath.isEmpty())
            settings.pluginPath = QDir::cleanPath(
                QDir(applicationDir).absoluteFilePath(QStringLiteral("../lib/libPkg_Dcl47213.so")));
        // The in-house library reads these at each connection; every other key has been read above.
        ini.rejectUnknown({QStringLiteral("AppServer/Host"), QStringLiteral("AppServer/User"),
                           QStringLiteral("AppServer/PasswordFile"), QStringLiteral("AppServer/CaFile")});
        return settings;
    } catch (const SettingsError &error) {
        throw Exception(error.text());
    }
}
