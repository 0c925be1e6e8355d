#pragma once

#include "RegistroService.h"

#include <QString>

#include <optional>

// The application server's settings file (QSettings INI). Secrets are read from their own files.
struct ServerSettings
{
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 0; // 0: any free port
    int maxClients = 64;

    ServerDatabaseSettings database;

    QString ftpAddress;
    QString ftpLogin;
    QString ftpPassword; // never logged
    QString ftpPath;     // remote folder, with its separator
    QString ftpRoot;     // the local folder the FTP server serves

    QString targetDir; // the directory handed to clients
    QString logFile;   // empty: standard error

    RegisterOptions registerOptions; // [Register] PlainFile=false, CompressionLevel=1

    // The folder where generated archives are put: the served root joined with the remote path.
    QString exportFolder() const;
    // "Address=...&Login=...&Password=...&Path=..." as the clients split it.
    QString ftpConnectString() const;

    // Reads path; on failure returns nullopt with error (a missing or unsafe password file included).
    static std::optional<ServerSettings> load(const QString &path, QString &error);
};
