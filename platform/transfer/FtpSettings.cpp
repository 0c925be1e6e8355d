/*
 * Fills the FTP client's settings from the Ftp group of an INI file. fromIni starts with the
 * struct's defaults and overwrites them through three small readers. Each reader gets the current
 * value as its fallback, so a key without a usable value leaves its default standing.
 */
#include "FtpSettings.h"

#include <QFileInfo>
#include <QSettings>

namespace {

int positiveInt(const QSettings &ini, const QString &key, int fallback)
{
    bool ok = false;
    const int value = ini.value(key).toInt(&ok);
    // Zero and negative numbers count as unusable, like text that does not parse: "30" gives 30,
    // while "0" and "abc" both give the fallback.
    return ok && value > 0 ? value : fallback;
}

qint64 positiveInt64(const QSettings &ini, const QString &key, qint64 fallback)
{
    bool ok = false;
    const qint64 value = ini.value(key).toLongLong(&ok);
    return ok && value > 0 ? value : fallback;
}

bool boolean(const QSettings &ini, const QString &key, bool fallback)
{
    // Trimming and lower-casing make " Yes " read as true; text outside both word lists, empty
    // included, gives the fallback.
    const QString text = ini.value(key).toString().trimmed().toLower();
    if (text == u"true" || text == u"1" || text == u"yes" || text == u"on")
        return true;
    if (text == u"false" || text == u"0" || text == u"no" || text == u"off")
        return false;
    return fallback;
}

} // namespace

FtpSettings FtpSettings::fromIni(const QString &iniPath)
{
    FtpSettings settings;
    // isFile() is false for a missing path and for a folder, so both give plain defaults.
    if (iniPath.isEmpty() || !QFileInfo(iniPath).isFile())
        return settings;
    QSettings ini(iniPath, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("Ftp"));
    settings.connectTimeoutSec =
        positiveInt(ini, QStringLiteral("ConnectTimeoutSec"), settings.connectTimeoutSec);
    settings.responseTimeoutSec =
        positiveInt(ini, QStringLiteral("ResponseTimeoutSec"), settings.responseTimeoutSec);
    settings.lowSpeedTimeSec = positiveInt(ini, QStringLiteral("StallTimeoutSec"), settings.lowSpeedTimeSec);
    settings.lowSpeedLimitBytes =
        positiveInt(ini, QStringLiteral("MinSpeedBytesPerSec"), settings.lowSpeedLimitBytes);
    settings.maxArchiveBytes =
        positiveInt64(ini, QStringLiteral("MaxArchiveBytes"), settings.maxArchiveBytes);
    settings.epsv = boolean(ini, QStringLiteral("Epsv"), settings.epsv);
    settings.requireTls = boolean(ini, QStringLiteral("RequireTls"), settings.requireTls);
    return settings;
}
