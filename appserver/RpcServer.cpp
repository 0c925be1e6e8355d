#include "RpcServer.h"

#include "ServerLog.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <utility>

RpcServer::RpcServer(Options options, RegistroMethods &methods, ServerLog &log, QObject *parent)
    : QObject(parent), m_options(std::move(options)),
      m_context(new SessionContext{methods, log, m_workers, m_options.connectString, m_options.targetDir}),
      m_log(log)
{
    connect(&m_server, &QTcpServer::newConnection, this, &RpcServer::acceptPending);
}

RpcServer::~RpcServer()
{
    m_server.close();
    qDeleteAll(findChildren<RpcSession *>(Qt::FindDirectChildrenOnly));
    m_workers.waitForDone();
}

bool RpcServer::listen(QString &error)
{
    QHostAddress host;
    if (!host.setAddress(m_options.host)) {
        error = QStringLiteral("[Server] Host %1 is not an address").arg(m_options.host);
        return false;
    }
    if (!m_server.listen(host, m_options.port)) {
        error = QStringLiteral("não foi possível escutar em %1:%2: %3")
                    .arg(m_options.host)
                    .arg(m_options.port)
                    .arg(m_server.errorString());
        return false;
    }
    m_log.write(QStringLiteral("listening ") + address());
    return true;
}

QString RpcServer::address() const
{
    // Asks the socket and not the options: with port 0 the system picks the number.
    return m_server.serverAddress().toString() + u':' + QString::number(m_server.serverPort());
}

void RpcServer::acceptPending()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        const QString refusal =
            m_sessions >= m_options.maxClients
                ? QStringLiteral("O servidor de aplicação atingiu o limite de %1 conexões. "
                                 "Tente novamente mais tarde.")
                      .arg(m_options.maxClients)
                : QString();
        auto *session = new RpcSession(socket, *m_context, this, refusal);
        ++m_sessions;
        connect(session, &QObject::destroyed, this, [this] { --m_sessions; });
    }
}
