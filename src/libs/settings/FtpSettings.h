#pragma once

#include <QString>

class SettingsReader;

// Time-outs and modes of the FTP client, from the [Ftp] section of the shell's settings.
struct FtpSettings
{
    // Covers the TCP connect and the login; a refused login answers only after about 3 s.
    int connectTimeoutSec = 15;
    // Longest wait for any reply on the control connection.
    int responseTimeoutSec = 60;
    // A transfer that averages under lowSpeedLimitBytes per second over a window of lowSpeedTimeSec
    // ends; so does one that outlasts what that speed allows for the size the server announced.
    int lowSpeedLimitBytes = 1024;
    int lowSpeedTimeSec = 30;
    // The largest archive accepted, announced or counted while receiving.
    qint64 maxArchiveBytes = qint64(2) * 1024 * 1024 * 1024;
    // Extended passive mode; some firewalls drop it.
    bool epsv = true;
    // Explicit TLS on control and data (PROT P), or no TLS at all (never "try").
    bool requireTls = true;
    // Trusted in place of the system's authorities (PEM); the server's name is checked against them.
    QString caFile;
    // SHA-256 of the server's certificate, 64 lower-case hex digits: that certificate alone is trusted,
    // whatever signed it and whatever name it holds. Empty: the authorities decide.
    QString fingerprint;

    // Keys ConnectTimeoutSec, ResponseTimeoutSec, StallTimeoutSec, MinSpeedBytesPerSec, MaxArchiveBytes,
    // Epsv, RequireTls, CaFile (relative to the file's folder), Fingerprint (hex, colons and blanks
    // allowed); a missing key keeps its default, and so does every key when there is no file. A
    // value that cannot be read raises SettingsError naming the file, section, key and value.
    static FtpSettings fromIni(const QString &iniPath);
    // The same from a file already open.
    static FtpSettings read(const SettingsReader &ini);
    // Only RequireTls, CaFile and Fingerprint, the same way; the other members keep their defaults.
    static FtpSettings readTls(const SettingsReader &ini);
};
