#pragma once

#include "ExportFolders.h"
#include "LoginThrottle.h"
#include "RpcSession.h"
#include "ServerStore.h"
#include "TlsServer.h"

#include "DatabaseSettings.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QThreadPool>
#include <QTimer>

#include <memory>

class RegistroMethods;

// Accepts clients on host:port and gives each a session. Sessions live on this object's thread;
// GetRegistro runs on the server's own worker pool.
class RpcServer : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QString host = QStringLiteral("127.0.0.1");
        quint16 port = 0;
        int maxClients = 64;
        int maxClientsPerPeer = 16;
        FtpAccess ftp;
        QString targetDir;  // GetConnectString's second element
        QString exportRoot; // the local folder served as ftp.path; generations get folders in it
        int keepHours = 24;
        QString usersFile;             // the server's own tables in SQLite, unless database is PostgreSQL
        DatabaseSettings database;     // with Driver=QPSQL the server's tables live there, shared
        TrustedProxies trustedProxies; // balancers whose PROXY header names the client
        int openTimeoutMs = 10000;
        int idleTimeoutMs = 300000;
        bool tls = true; // with certFile and keyFile; false: plain TCP
        QString certFile;
        QString keyFile;
    };

    RpcServer(Options options, RegistroMethods &methods, QObject *parent = nullptr);
    ~RpcServer() override; // ends the sessions, then waits for running generations

    bool listen(QString &error);
    quint16 port() const { return m_server.serverPort(); }
    QString address() const; // "host:port" as listening
    int sessionCount() const { return m_sessions; }

private:
    void acceptPending();
    QString refusalFor(const QString &address) const;
    void expireExports();

    QThreadPool m_workers;
    QThreadPool m_authWorkers;
    Options m_options;
    ServerStore m_store;
    LoginThrottle m_throttle;
    ExportFolders m_exports;
    std::unique_ptr<SessionContext> m_context;
    TlsServer m_server;
    QTimer m_expiry;
    int m_sessions = 0;
    QHash<QString, int> m_perPeer;
};
