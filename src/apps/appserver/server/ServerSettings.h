#pragma once

#include "FtpSettings.h"
#include "RegistroService.h"
#include "TrustedProxies.h"

#include <QString>

#include <optional>

class SettingsReader;

// The application server's settings file (QSettings INI). Secrets are read from their own files.
struct ServerSettings
{
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 0; // 0: any free port
    int maxClients = 64;
    int maxClientsPerPeer = 16;    // default: a quarter of maxClients
    int openTimeoutMs = 10000;     // rpc.open must come within this after connecting
    int idleTimeoutMs = 300000;    // a connection with no call running is closed after this
    int handshakeTimeoutMs = 3000; // TLS must be done within this

    // Before login, and the password checks: see README's settings section for why each default.
    int maxPreLogin = 32;
    int maxPreLoginPerPeer = 4;
    int loginWorkers = 2;
    int loginQueue = 32;
    int loginQueuePerPeer = 4;
    int userChecksPerMinute = 30;
    int failuresBeforeLimit = 5;
    int peerChecksPerMinute = 10;
    int logLinesPerPeerPerMinute = 10;
    int limitMinuteMs = 60000; // the minute the limits count in (tests shorten it)

    bool tls = true;   // [Server] Tls; false only by an explicit setting
    QString certFile;  // [Server] CertFile, PEM
    QString keyFile;   // [Server] KeyFile, PEM, owner-only
    QString usersFile; // the server's own tables (users, audit, exports) with SQLite; default users.db
    TrustedProxies trustedProxies; // [Server] TrustedProxies: balancers that send a PROXY header

    DatabaseSettings database;

    QString ftpAddress;
    QString ftpLogin;
    QString ftpPassword;  // never logged
    QString ftpPath;      // remote folder, with its separator
    QString ftpRoot;      // the local folder the FTP server serves
    QString ftpLoginFile; // [Ftp] LoginFile: each export's own FTP login, hashed; empty: the shared Login
    int keepHours = 24;   // exports nobody fetched are deleted after this
    // [Ftp] RequireTls, CaFile, Fingerprint: how check trusts the FTP server, as the shell's same keys.
    FtpSettings ftpTls;

    QString targetDir; // the directory handed to clients
    QString logFile;   // empty: standard error

    RegisterOptions registerOptions; // [Register] PlainFile=false, CompressionLevel=1

    // The folder where generated archives are put: the served root joined with the remote path.
    QString exportFolder() const;

    // Reads path; on failure returns nullopt with error (a missing or unsafe password file included, and
    // a value that cannot be read, named by file, section, key and value). Relative paths are relative
    // to the settings file's folder.
    static std::optional<ServerSettings> load(const QString &path, QString &error);

private:
    static std::optional<ServerSettings> read(const SettingsReader &ini, QString &error);
};
