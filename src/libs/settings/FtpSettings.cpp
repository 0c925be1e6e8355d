/*
 * Loads the FTP client's settings from the [Ftp] section in two layers: the TLS keys alone, then
 * the time-outs, limits and modes on top of them. Members start at their declared defaults, which
 * also serve as fallbacks for missing keys.
 */
#include "FtpSettings.h"

#include "CertificateFingerprint.h"
#include "SettingsReader.h"

#include <QFileInfo>

#include <limits>

FtpSettings FtpSettings::fromIni(const QString &iniPath)
{
    // An empty path, a missing file or a folder gives plain defaults, not an error.
    if (iniPath.isEmpty() || !QFileInfo(iniPath).isFile())
        return {};
    return read(SettingsReader(iniPath));
}

FtpSettings FtpSettings::readTls(const SettingsReader &ini)
{
    FtpSettings settings;
    const QString ftp = QStringLiteral("Ftp");
    settings.requireTls = ini.boolean(ftp, QStringLiteral("RequireTls"), settings.requireTls);
    settings.caFile = ini.path(ftp, QStringLiteral("CaFile"));
    // Stored already normalized, unlike AppServerSettings, which keeps the spelling from the file.
    settings.fingerprint = CertificateFingerprint::normalized(CertificateFingerprint::read(ini, ftp));
    return settings;
}

FtpSettings FtpSettings::read(const SettingsReader &ini)
{
    FtpSettings settings = readTls(ini);
    const QString ftp = QStringLiteral("Ftp");
    constexpr int most = std::numeric_limits<int>::max();
    settings.connectTimeoutSec =
        ini.integer(ftp, QStringLiteral("ConnectTimeoutSec"), settings.connectTimeoutSec, 1, most);
    settings.responseTimeoutSec =
        ini.integer(ftp, QStringLiteral("ResponseTimeoutSec"), settings.responseTimeoutSec, 1, most);
    // The key names differ from the members here: StallTimeoutSec fills lowSpeedTimeSec, and
    // MinSpeedBytesPerSec fills lowSpeedLimitBytes.
    settings.lowSpeedTimeSec =
        ini.integer(ftp, QStringLiteral("StallTimeoutSec"), settings.lowSpeedTimeSec, 1, most);
    settings.lowSpeedLimitBytes =
        ini.integer(ftp, QStringLiteral("MinSpeedBytesPerSec"), settings.lowSpeedLimitBytes, 1, most);
    // Needs the 64-bit reader: the default of 2147483648 bytes is already one more than an int can
    // hold.
    settings.maxArchiveBytes = ini.integer64(ftp, QStringLiteral("MaxArchiveBytes"), settings.maxArchiveBytes,
                                             1, std::numeric_limits<qint64>::max());
    settings.epsv = ini.boolean(ftp, QStringLiteral("Epsv"), settings.epsv);
    return settings;
}
