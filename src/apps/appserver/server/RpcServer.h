#pragma once

#include "ExportFolders.h"
#include "ExportLogins.h"
#include "LoginPipeline.h"
#include "PreLoginLog.h"
#include "ServerStore.h"
#include "SessionContext.h"
#include "TlsServer.h"

#include "DatabaseSettings.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QThreadPool>
#include <QTimer>

#include <memory>

class RegistroMethods;
class RpcSession;

// Accepts clients on host:port and gives each a session. Sessions live on this object's thread;
// GetRegistro runs on the server's own worker pool. Connections that have not logged in have a budget
// of their own: they never keep a desk that logged in out, and when the budget is full the oldest of the
// address holding the most goes.
class RpcServer : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QString host = QStringLiteral("127.0.0.1");
        quint16 port = 0;
        int maxClients = 64; // logged in
        int maxClientsPerPeer = 16;
        int maxPreLogin = 32; // not logged in yet
        int maxPreLoginPerPeer = 4;
        FtpAccess ftp;
        QString targetDir;  // GetConnectString's second element
        QString exportRoot; // the local folder served as ftp.path; generations get folders in it
        int keepHours = 24;
        QString loginFile;             // each export's own FTP login; empty: ftp.login for all
        QString usersFile;             // the server's own tables in SQLite, unless database is PostgreSQL
        DatabaseSettings database;     // with Driver=QPSQL the server's tables live there, shared
        TrustedProxies trustedProxies; // balancers whose PROXY header names the client
        int openTimeoutMs = 10000;
        int idleTimeoutMs = 300000;
        int handshakeTimeoutMs = 3000;
        LoginPipeline::Options logins;
        int logLinesPerPeer = 10; // a minute, before login
        bool tls = true;          // with certFile and keyFile; false: plain TCP
        QString certFile;
        QString keyFile;
    };

    RpcServer(Options options, RegistroMethods &methods, QObject *parent = nullptr);
    ~RpcServer() override; // ends the sessions, then waits for running generations

    bool listen(QString &error);
    quint16 port() const { return m_server.serverPort(); }
    QString address() const; // "host:port" as listening
    int sessionCount() const { return int(m_sessions.size()); }

private:
    struct Peer
    {
        int connections = 0;
        QList<QPointer<RpcSession>> preLogin; // oldest first
    };

    void acceptPending();
    QString refusalFor(const QString &address) const;
    void makeRoomBeforeLogin(const QString &address);
    void track(RpcSession *session, const QString &address, bool refused);
    void loggedIn(RpcSession *session, const QString &address);
    void expireExports();
    // The exports of users disabled since, with their FTP logins, go.
    void revokeDisabledUsers();

    QThreadPool m_workers;
    Options m_options;
    ServerStore m_store;
    LoginPipeline m_logins;
    PreLoginLog m_preLoginLog;
    std::unique_ptr<ExportLogins> m_exportLogins;
    ExportFolders m_exports;
    std::unique_ptr<SessionContext> m_context;
    TlsServer m_server;
    QTimer m_expiry;
    QTimer m_revocation;
    QHash<QObject *, bool> m_sessions; // logged in or not
    int m_loggedIn = 0;
    int m_preLogin = 0;
    int m_refusing = 0;
    QHash<QString, Peer> m_peers;
};
