#pragma once

#include <QString>

// Time-outs and modes of the FTP client, from the [Ftp] section of the shell's settings.
struct FtpSettings
{
    // Covers the TCP connect and the login; a refused login answers only after about 3 s.
    int connectTimeoutSec = 15;
    // Longest wait for any reply on the control connection.
    int responseTimeoutSec = 60;
    // A transfer slower than lowSpeedLimitBytes per second for lowSpeedTimeSec is stalled.
    int lowSpeedLimitBytes = 1;
    int lowSpeedTimeSec = 60;
    // Extended passive mode; some firewalls drop it.
    bool epsv = true;
    // Explicit TLS on control and data, or no TLS at all (never "try").
    bool requireTls = false;

    // Keys ConnectTimeoutSec, ResponseTimeoutSec, StallTimeoutSec, Epsv, RequireTls; a missing key
    // keeps its default, and so does every key when there is no file. A value that cannot be read
    // raises SettingsError naming the file, section, key and value.
    static FtpSettings fromIni(const QString &iniPath);
};
