#pragma once

#include "RpcSession.h"

#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QThreadPool>

#include <memory>

class RegistroMethods;
class ServerLog;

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
        QString connectString; // GetConnectString's first element (holds the FTP password)
        QString targetDir;     // its second
    };

    RpcServer(Options options, RegistroMethods &methods, ServerLog &log, QObject *parent = nullptr);
    ~RpcServer() override; // ends the sessions, then waits for running generations

    bool listen(QString &error);
    quint16 port() const { return m_server.serverPort(); }
    QString address() const; // "host:port" as listening
    int sessionCount() const { return m_sessions; }

private:
    void acceptPending();

    QThreadPool m_workers;
    Options m_options;
    std::unique_ptr<SessionContext> m_context;
    ServerLog &m_log;
    QTcpServer m_server;
    int m_sessions = 0;
};
