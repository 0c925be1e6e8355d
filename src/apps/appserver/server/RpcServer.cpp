/*
 * Takes connections from the listener and gives each one a normal session, a session that only
 * delivers a refusal, or an immediate abort. The decisions rest on m_sessions, m_preLogin,
 * m_loggedIn and m_peers, which must change together: track() enters a session, loggedIn() moves
 * it from one count to the other, and its destruction or makeRoomBeforeLogin() takes it out once.
 * listen() prepares the store, logins and certificate before opening the port, then starts the
 * timers that expire and revoke exports.
 */
#include "RpcServer.h"

#include "PasswordHash.h"
#include "RpcSession.h"
#include "ServerLog.h"

#include <QHash>
#include <QHostAddress>
#include <QTcpSocket>

#include <algorithm>
#include <utility>

namespace {
constexpr int ExpiryEveryMs = 10 * 60 * 1000;
constexpr int RevocationEveryMs = 2000;

// Qt's reason in our words, with what to do about it.
QString listenProblem(const QTcpServer &server)
{
    switch (server.serverError()) {
    case QAbstractSocket::AddressInUseError:
        return QStringLiteral("o endereço já está em uso por outro programa (outro servidor já escuta nessa "
                              "porta? escolha outra em [Server] Port)");
    case QAbstractSocket::SocketAccessError:
        return QStringLiteral("sem permissão para usar essa porta (abaixo de 1024 só com privilégio; "
                              "escolha outra em [Server] Port)");
    case QAbstractSocket::SocketAddressNotAvailableError:
        return QStringLiteral("o endereço não pertence a esta máquina (confira [Server] Host)");
    default:
        return QStringLiteral("erro de rede (%1)").arg(server.errorString());
    }
}
// Connections the system holds before they are accepted. Qt's 50 is filled for good by a few addresses
// that reconnect as soon as they are dropped, and a desk's connection would then not get in at all.
constexpr int ListenBacklog = 1024;
} // namespace

// Members are initialised in the order the class declares them, and this list depends on it:
// m_options before everything that reads it, m_store before m_logins and m_exports, and m_context
// after all the members it is built from.
RpcServer::RpcServer(Options options, RegistroMethods &methods, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_store(m_options.usersFile, m_options.database),
      m_logins(m_options.logins, m_store),
      m_preLoginLog(m_options.logLinesPerPeer, m_options.logins.limits.minuteMs),
      m_exports(m_options.exportRoot, m_options.keepHours, m_store),
      m_context(std::make_unique<SessionContext>(SessionContext{
          methods, m_workers, m_store, m_logins, m_preLoginLog, m_exports, m_options.ftp, m_options.targetDir,
          m_options.openTimeoutMs, m_options.idleTimeoutMs, m_options.handshakeTimeoutMs}))
{
    // The share of one address can exceed neither the whole budget before login nor the address's
    // own limit: with 32 and 16, a setting of 40 becomes 16 and one of 0 becomes 1. Both of those
    // limits must be at least 1, since std::clamp needs its bounds in order.
    m_options.maxPreLoginPerPeer = std::clamp(m_options.maxPreLoginPerPeer, 1,
                                              std::min(m_options.maxPreLogin, m_options.maxClientsPerPeer));
    // Queued: the listener accepts at most its pending maximum, then the other connections get their turn.
    // Taken at once, clients that reconnect as soon as they are dropped would keep it accepting for good.
    connect(&m_server, &QTcpServer::newConnection, this, &RpcServer::acceptPending, Qt::QueuedConnection);
    connect(&m_expiry, &QTimer::timeout, this, &RpcServer::expireExports);
    connect(&m_revocation, &QTimer::timeout, this, &RpcServer::revokeDisabledUsers);
    // Without a login file m_exportLogins stays null, and listen() skips its reset.
    if (!m_options.loginFile.isEmpty()) {
        m_exportLogins = std::make_unique<ExportLogins>(m_options.loginFile);
        m_exports.setLogins(m_exportLogins.get());
    }
}

// The order matters. The listener closes first so that no session is added, then the sessions go,
// which cancels their generations, and only then are the workers awaited. Left to QObject's own
// destructor, the sessions would be deleted after the members they and their destroyed handlers
// use.
RpcServer::~RpcServer()
{
    m_server.close();
    qDeleteAll(findChildren<RpcSession *>(Qt::FindDirectChildrenOnly));
    m_workers.waitForDone();
}

bool RpcServer::listen(QString &error)
{
    if (!PasswordHash::initialize()) {
        error = QStringLiteral("não foi possível iniciar a biblioteca libsodium");
        return false;
    }
    if (!m_store.open(error))
        return false;
    if (m_exportLogins && !m_exportLogins->reset(error))
        return false;
    if (m_options.tls && !m_server.useCertificate(m_options.certFile, m_options.keyFile, error))
        return false;
    // Set before listening, so that the very first connection is already judged by it.
    m_server.trustProxies(m_options.trustedProxies, m_options.openTimeoutMs);
    QHostAddress host;
    if (!host.setAddress(m_options.host)) {
        error = QStringLiteral("[Server] Host %1 não é um endereço IP").arg(m_options.host);
        return false;
    }
    // Qt applies the backlog when listen() is called, so it has to be set before.
    m_server.setListenBacklogSize(ListenBacklog);
    if (!m_server.listen(host, m_options.port)) {
        error = QStringLiteral("não foi possível escutar em %1:%2: %3")
                    .arg(m_options.host)
                    .arg(m_options.port)
                    .arg(listenProblem(m_server));
        return false;
    }
    ServerLog::event(QStringLiteral("listening ") + address() +
                     (m_options.tls ? QStringLiteral(" tls") : QStringLiteral(" plain")));
    // Clears what grew old while the server was not running, instead of waiting ten minutes for
    // the first tick.
    expireExports();
    m_expiry.start(ExpiryEveryMs);
    m_revocation.start(RevocationEveryMs);
    return true;
}

// Asks the socket and not the options, so a configured port 0 shows the port the system chose.
QString RpcServer::address() const
{
    return m_server.serverAddress().toString() + u':' + QString::number(m_server.serverPort());
}

// An empty result means the connection is welcome. The total limit counts logged-in sessions only,
// while the limit per address counts both kinds: with a limit of 16, 14 logged in and 2 waiting
// refuse the next one. value() does not insert an entry for an unknown address.
QString RpcServer::refusalFor(const QString &address) const
{
    if (m_loggedIn >= m_options.maxClients)
        return QStringLiteral("O servidor de aplicação atingiu o limite de %1 conexões. "
                              "Tente novamente mais tarde.")
            .arg(m_options.maxClients);
    if (m_peers.value(address).connections >= m_options.maxClientsPerPeer)
        return QStringLiteral("Este computador atingiu o limite de %1 conexões ao servidor de aplicação. "
                              "Tente novamente mais tarde.")
            .arg(m_options.maxClientsPerPeer);
    return QString();
}

// A new connection before login takes the place of the oldest one of its own address when that address
// has its share, else of the oldest one of the address holding the most when the budget is full.
void RpcServer::makeRoomBeforeLogin(const QString &address)
{
    QString from;
    if (m_peers.value(address).preLogin.size() >= m_options.maxPreLoginPerPeer) {
        from = address;
    } else if (m_preLogin >= m_options.maxPreLogin) {
        qsizetype most = 0;
        for (auto it = m_peers.cbegin(); it != m_peers.cend(); ++it) {
            // On a tie the address met first is kept, and the order of a QHash is arbitrary.
            if (it->preLogin.size() > most) {
                most = it->preLogin.size();
                from = it.key();
            }
        }
    }
    if (from.isEmpty())
        return;
    Peer &peer = m_peers[from];
    while (!peer.preLogin.isEmpty()) {
        const QPointer<RpcSession> oldest = peer.preLogin.takeFirst();
        // The session was already destroyed, so there is nothing to drop or count.
        if (!oldest)
            continue;
        // drop() only schedules the deletion, so the session is taken out of the counts here to
        // make room at once. The disconnect below keeps its destroyed handler from counting it a
        // second time and a late login from being recorded.
        --m_preLogin;
        m_sessions.remove(oldest.data());
        --peer.connections;
        oldest->disconnect(this);
        oldest->drop(QStringLiteral("too many connections before login"));
        break;
    }
    if (peer.connections <= 0 && peer.preLogin.isEmpty())
        m_peers.remove(from);
}

void RpcServer::acceptPending()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        const QString address = socket->peerAddress().toString();
        QString refusal = refusalFor(address);
        if (!refusal.isEmpty() && m_refusing >= m_options.maxPreLogin) {
            // Refusals that wait to be read have a bound too: past it, no answer at all.
            m_preLoginLog.write(address, QStringLiteral("drop ") + address + u':' +
                                             QString::number(socket->peerPort()) +
                                             QStringLiteral(": too many refused connections"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A connection about to be refused must not push out one that is waiting to log in.
        if (refusal.isEmpty())
            makeRoomBeforeLogin(address);
        auto *session = new RpcSession(socket, *m_context, this, refusal);
        track(session, address, !refusal.isEmpty());
    }
}

// A refused session is counted in m_refusing alone. It enters neither m_sessions nor m_peers, so
// refusals do not use up the share of their address.
void RpcServer::track(RpcSession *session, const QString &address, bool refused)
{
    if (refused) {
        ++m_refusing;
        connect(session, &QObject::destroyed, this, [this] { --m_refusing; });
        return;
    }
    m_sessions.insert(session, false);
    ++m_preLogin;
    Peer &peer = m_peers[address];
    ++peer.connections;
    peer.preLogin.append(session);
    connect(session, &RpcSession::loginSucceeded, this,
            [this, session, address] { loggedIn(session, address); });
    // By the time destroyed is emitted the RpcSession part is gone, so the pointer serves only as
    // a key. Qt clears QPointers before this signal, which is why the session's own entry is found
    // by isNull().
    connect(session, &QObject::destroyed, this, [this, address](QObject *gone) {
        const auto it = m_sessions.constFind(gone);
        if (it == m_sessions.cend())
            return;
        // The stored flag picks the counter: true lowers m_loggedIn, false m_preLogin.
        --(it.value() ? m_loggedIn : m_preLogin);
        m_sessions.erase(it);
        Peer &left = m_peers[address];
        left.preLogin.removeIf([](const QPointer<RpcSession> &p) { return p.isNull(); });
        if (--left.connections <= 0)
            m_peers.remove(address);
    });
}

// The address's connection count stays as it is, since its limit covers both kinds. Leaving
// preLogin is what keeps makeRoomBeforeLogin() from choosing this session.
void RpcServer::loggedIn(RpcSession *session, const QString &address)
{
    m_sessions[session] = true;
    --m_preLogin;
    ++m_loggedIn;
    m_peers[address].preLogin.removeAll(QPointer<RpcSession>(session));
}

void RpcServer::revokeDisabledUsers()
{
    m_exports.dropOrphanLogins();
    // This list is a local copy, so the removals below do not disturb the loop.
    const QList<Generation> generations = m_exports.generations();
    QHash<QString, bool> enabled; // one look-up a user, however many exports they have
    for (const Generation &generation : generations) {
        auto known = enabled.constFind(generation.user);
        if (known == enabled.cend()) {
            const std::optional<UserRecord> user = m_store.user(generation.user);
            // A user the store does not return counts as disabled, so their exports go too.
            known = enabled.insert(generation.user, user && user->enabled);
        }
        if (*known)
            continue;
        m_exports.remove(generation.token);
        ServerLog::event(QStringLiteral("revoked an export of disabled user ") + generation.user);
    }
}

void RpcServer::expireExports()
{
    // Zero removed exports leave no log line.
    if (const int removed = m_exports.expire())
        ServerLog::event(
            QStringLiteral("expired %1 export(s) older than %2 h").arg(removed).arg(m_options.keepHours));
}
