#include "RpcServer.h"

#include "PasswordHash.h"
#include "ServerLog.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <algorithm>
#include <utility>

namespace {
constexpr int MaxPasswordChecksAtOnce = 2; // each takes tens of MiB for a moment
constexpr int ExpiryEveryMs = 10 * 60 * 1000;
} // namespace

RpcServer::RpcServer(Options options, RegistroMethods &methods, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_store(m_options.usersFile, m_options.database),
      m_exports(m_options.exportRoot, m_options.keepHours, m_store),
      m_context(new SessionContext{methods, m_workers, m_authWorkers, m_store, m_throttle, m_exports,
                                   m_options.ftp, m_options.targetDir, m_options.openTimeoutMs,
                                   m_options.idleTimeoutMs})
{
    m_authWorkers.setMaxThreadCount(MaxPasswordChecksAtOnce);
    connect(&m_server, &QTcpServer::newConnection, this, &RpcServer::acceptPending);
    connect(&m_expiry, &QTimer::timeout, this, &RpcServer::expireExports);
}

RpcServer::~RpcServer()
{
    m_server.close();
    qDeleteAll(findChildren<RpcSession *>(Qt::FindDirectChildrenOnly));
    m_workers.waitForDone();
    m_authWorkers.waitForDone();
}

bool RpcServer::listen(QString &error)
{
    if (!PasswordHash::initialize()) {
        error = QStringLiteral("libsodium cannot be initialised");
        return false;
    }
    if (!m_store.open(error))
        return false;
    if (m_options.tls && !m_server.useCertificate(m_options.certFile, m_options.keyFile, error))
        return false;
    m_server.trustProxies(m_options.trustedProxies, m_options.openTimeoutMs);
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
    ServerLog::event(QStringLiteral("listening ") + address() +
                     (m_options.tls ? QStringLiteral(" tls") : QStringLiteral(" plain")));
    expireExports();
    m_expiry.start(ExpiryEveryMs);
    return true;
}

QString RpcServer::address() const
{
    return m_server.serverAddress().toString() + u':' + QString::number(m_server.serverPort());
}

QString RpcServer::refusalFor(const QString &address) const
{
    if (m_sessions >= m_options.maxClients)
        return QStringLiteral("O servidor de aplicação atingiu o limite de %1 conexões. "
                              "Tente novamente mais tarde.")
            .arg(m_options.maxClients);
    if (m_perPeer.value(address) >= m_options.maxClientsPerPeer)
        return QStringLiteral("Este computador atingiu o limite de %1 conexões ao servidor de aplicação. "
                              "Tente novamente mais tarde.")
            .arg(m_options.maxClientsPerPeer);
    return QString();
}

void RpcServer::acceptPending()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        const QString address = socket->peerAddress().toString();
        auto *session = new RpcSession(socket, *m_context, this, refusalFor(address));
        ++m_sessions;
        ++m_perPeer[address];
        connect(session, &QObject::destroyed, this, [this, address] {
            --m_sessions;
            if (--m_perPeer[address] <= 0)
                m_perPeer.remove(address);
        });
    }
}

void RpcServer::expireExports()
{
    if (const int removed = m_exports.expire())
        ServerLog::event(
            QStringLiteral("expired %1 export(s) older than %2 h").arg(removed).arg(m_options.keepHours));
}
