#include "ShellSettings.h"

#include "AppServerSettings.h"
#include "DatabaseSettings.h"
#include "Exception.h"
#include "FtpSettings.h"
#include "SettingsError.h"
#include "SettingsReader.h"

#include <QDir>

namespace {

// Sections that the screen and its components read later, at each connection or download: checked now,
// so a value that cannot be read stops the shell at start rather than an export halfway.
void checkLaterSections(const SettingsReader &ini)
{
    AppServerSettings::read(ini);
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
        checkLaterSections(ini);
        settings.pluginPath = ini.path(QStringLiteral("Plugin"), QStringLiteral("Path"));
        if (settings.pluginPath.isEmpty())
            settings.pluginPath = QDir::cleanPath(
                QDir(applicationDir).absoluteFilePath(QStringLiteral("../lib/libPkg_Dcl47213.so")));
        ini.rejectUnknown();
        return settings;
    } catch (const SettingsError &error) {
        throw Exception(error.text());
    }
}
