#pragma once

#include "ServerStore.h"

#include <QString>
#include <QtGlobal>

class ExportFolders;
class LoginPipeline;
class PreLoginLog;
class QThreadPool;
class RegistroMethods;

// The FTP account handed to clients, and where the exports are under its root.
struct FtpAccess
{
    QString address;
    QString login;
    QString password; // never logged
    QString path;     // the export root on the FTP server, with its separator
};

// What every connection of one server shares. Everything here but the worker pools is used from the
// network thread only.
struct SessionContext
{
    RegistroMethods &methods;
    QThreadPool &workers; // GetRegistro runs here, off the network thread
    ServerStore &store;
    LoginPipeline &logins;
    PreLoginLog &preLoginLog;
    ExportFolders &exports;
    FtpAccess ftp;
    QString targetDir;
    int openTimeoutMs = 10000;
    int idleTimeoutMs = 300000;
    int handshakeTimeoutMs = 3000; // TLS not finished by then: aborted at once
    qint64 maxUnsentBytes = 4 << 20;

    // Adds a line to the audit, stamped now; a line that cannot be written is logged instead.
    void audit(AuditEntry entry, const QString &peer) const;
};
