/*
 * Reads JSON-RPC messages line by line from one socket, admits a client after a successful open,
 * and tries to get the last answer out before the connection ends. Control runs from readLines()
 * through handle() to dispatch(), which calls open() or, once logged in, SessionCalls. A login
 * continues in checkPassword(), whose callback ends in loginChecked() or refuseLogin(). A non-null
 * m_calls means logged in, m_checking means input is thrown away, and m_closing means nothing more
 * is written. closeGracefully() flushes before it ends the connection; drop() aborts.
 */
#include "RpcSession.h"

#include "AppServerContract.h"
#include "LogText.h"
#include "LoginPipeline.h"
#include "PreLoginLog.h"
#include "RpcCodec.h"
#include "ServerLog.h"
#include "SessionCalls.h"
#include "SessionContext.h"

#include <QJsonDocument>
#include <QSslSocket>
#include <QTcpSocket>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace {

// The longest a closing connection waits for unsent data and for the client to close its side.
constexpr int LingerMs = 5000;
constexpr qsizetype MaxUserChars = 64;
// Counted after conversion to UTF-8, unlike the user's limit, which counts QString characters: "é"
// is one there and two here.
constexpr qsizetype MaxPasswordBytes = 1024;

// Ends only the sending half: the client sees the end of the stream, while its remaining input can
// still be read.
void shutdownWrite(qintptr descriptor)
{
#ifdef Q_OS_WIN
    ::shutdown(SOCKET(descriptor), SD_SEND);
#else
    ::shutdown(int(descriptor), SHUT_WR);
#endif
}

// An absent id is undefined and fails here; handle() treats that case separately, as a
// notification.
bool validId(const QJsonValue &id)
{
    return id.isString() || id.isDouble() || id.isNull();
}

} // namespace

RpcSession::RpcSession(QTcpSocket *socket, SessionContext &context, QObject *parent, const QString &refusal)
    : QObject(parent), m_socket(socket), m_context(context)
{
    m_socket->setParent(this);
    // An answer right after a progress line would otherwise wait for the client's delayed ACK (40 ms).
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_address = m_socket->peerAddress().toString();
    m_peer = m_address + u':' + QString::number(m_socket->peerPort());
    connect(m_socket, &QTcpSocket::readyRead, this, &RpcSession::readLines);
    connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    // A graceful close may have to wait for data still in the buffer, so it is tried again after
    // each write that goes out.
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
        if (m_closing)
            shutDownWhenFlushed();
    });
    if (encrypting()) {
        m_handshake.setSingleShot(true);
        connect(&m_handshake, &QTimer::timeout, this, [this] {
            // Nothing stops this timer when the handshake succeeds, so the state is tested again
            // when it fires.
            if (encrypting())
                drop(QStringLiteral("TLS not finished within %1 ms").arg(m_context.handshakeTimeoutMs));
        });
        m_handshake.start(m_context.handshakeTimeoutMs);
    }
    // A refused session starts neither the open deadline nor the idle timer; it lives until the
    // client closes or the linger time ends.
    if (!refusal.isEmpty()) {
        logEvent(QStringLiteral("refuse ") + m_peer + QStringLiteral(": ") + refusal);
        sendError(QJsonValue::Null, RpcCodec::ServerError, refusal);
        closeGracefully();
        return;
    }
    m_openDeadline.setSingleShot(true);
    connect(&m_openDeadline, &QTimer::timeout, this, [this] {
        endWith(QStringLiteral("no open within %1 ms").arg(m_context.openTimeoutMs),
                QStringLiteral("A conexão não foi aberta a tempo e foi encerrada pelo servidor."));
    });
    // Runs from the creation of the session, so time spent on the TLS handshake counts too.
    m_openDeadline.start(m_context.openTimeoutMs);
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, [this] {
        endWith(QStringLiteral("idle for %1 ms").arg(m_context.idleTimeoutMs),
                QStringLiteral("Conexão encerrada pelo servidor por inatividade."));
    });
}

RpcSession::~RpcSession()
{
    // Noted before the reset, which would make each session look as if it had never logged in.
    const bool wasLoggedIn = m_calls != nullptr;
    m_calls.reset(); // cancels a generation still running
    if (wasLoggedIn)
        ServerLog::event(QStringLiteral("disconnect ") + m_peer);
    else
        logEvent(QStringLiteral("closed ") + m_peer + QStringLiteral(" before login"));
}

void RpcSession::readLines()
{
    // Input is still taken from the socket and discarded, so it does not pile up or turn the close
    // into a reset. Calls sent behind an open without waiting for its answer are lost here.
    if (m_closing || m_checking) {
        m_socket->readAll();
        m_buffer.clear();
        return;
    }
    m_buffer += m_socket->readAll();
    bool tooLong = false;
    while (const std::optional<QByteArray> line = RpcCodec::takeLine(m_buffer, tooLong)) {
        // Cleared for each line; otherwise a malformed line after a notification would go
        // unanswered.
        m_notification = false;
        if (line->trimmed().isEmpty())
            continue;
        restartIdle();
        int code = 0;
        QString message;
        const std::optional<QJsonObject> object = RpcCodec::parse(*line, code, message);
        if (object)
            handle(*object);
        else
            sendError(QJsonValue::Null, code, message);
        // The message just handled may have started a login check or a close, and what was sent
        // behind it must not run.
        if (m_closing || m_checking) {
            m_buffer.clear();
            return;
        }
    }
    if (tooLong) {
        m_notification = false;
        logEvent(QStringLiteral("oversized message from ") + m_peer);
        sendError(QJsonValue::Null, RpcCodec::InvalidRequest,
                  QStringLiteral("Mensagem acima do limite de %1 bytes; conexão encerrada.")
                      .arg(RpcCodec::MaxMessageBytes));
        m_buffer.clear();
        closeGracefully();
    }
}

// An id that is absent makes a notification, whereas an explicit null is a request answered with a
// null id. An id of another kind, such as a list, is refused as invalid, also with a null id.
void RpcSession::handle(const QJsonObject &message)
{
    const QJsonValue id = message.value(QStringLiteral("id"));
    m_notification = id.isUndefined();
    const QJsonValue replyId = validId(id) ? id : QJsonValue(QJsonValue::Null);
    const QJsonValue method = message.value(QStringLiteral("method"));
    const QJsonValue params = message.value(QStringLiteral("params"));
    if (message.value(QStringLiteral("jsonrpc")) != QStringLiteral("2.0") || !method.isString() ||
        (!m_notification && !validId(id))) {
        m_notification = false; // an invalid request is answered even without an id
        sendError(replyId, RpcCodec::InvalidRequest, QStringLiteral("Requisição JSON-RPC 2.0 inválida."));
        return;
    }
    if (!params.isUndefined() && !params.isArray()) {
        sendError(replyId, RpcCodec::InvalidParams,
                  QStringLiteral("Os parâmetros devem ser posicionais (uma lista)."));
        return;
    }
    // Absent params become an empty list here.
    dispatch(method.toString(), replyId, params.toArray());
}

void RpcSession::dispatch(const QString &method, const QJsonValue &id, const QJsonArray &params)
{
    // Recorded before the checks, so refused and unknown calls leave a trace too.
    logCall(method, params);
    if (method == AppServerContract::OpenMethod) {
        open(id, params);
        return;
    }
    if (!m_calls) {
        sendError(id, RpcCodec::InvalidRequest,
                  QStringLiteral("Conexão não aberta: a primeira chamada deve ser %1.")
                      .arg(AppServerContract::OpenMethod));
        return;
    }
    m_calls->dispatch(method, id, params, m_notification);
}

void RpcSession::open(const QJsonValue &id, const QJsonArray &params)
{
    m_notification = false; // an open is always answered
    if (m_calls) {
        sendError(id, RpcCodec::InvalidRequest, QStringLiteral("Conexão já aberta."));
        return;
    }
    const QString name = params.isEmpty() ? QString() : params.at(0).toString();
    if (params.isEmpty() || !params.at(0).isString() || name != AppServerContract::ServerName) {
        sendError(id, RpcCodec::InvalidParams,
                  QStringLiteral("Servidor desconhecido: \"%1\".").arg(LogText::cut(name)));
        closeGracefully();
        return;
    }
    // Exactly three elements are expected: server name, user and password.
    const bool credentials = params.size() == 3 && params.at(1).isString() && params.at(2).isString();
    const QString user = credentials ? params.at(1).toString() : QString();
    const QByteArray password = credentials ? params.at(2).toString().toUtf8() : QByteArray();
    // Missing, empty or oversized credentials get the same answer as a wrong password. The false
    // tells refuseLogin() that the pipeline did not check this attempt and has to be told of it.
    if (!credentials || user.isEmpty() || user.size() > MaxUserChars || password.size() > MaxPasswordBytes) {
        refuseLogin(id, user, false);
        return;
    }
    checkPassword(id, user, params.at(2).toString());
}

// The answer comes later through the callback. Until then m_checking discards input, and the open
// deadline stops so that waiting for the check does not count against the client. A callback
// without a record is refused under the name the client sent.
void RpcSession::checkPassword(const QJsonValue &id, const QString &user, const QString &password)
{
    m_checking = true;
    m_openDeadline.stop();
    const bool queued =
        m_context.logins.submit(this, m_peer, m_address, user, password.toUtf8(),
                                [this, id, user](const std::optional<UserRecord> &record, bool ok) {
                                    if (record)
                                        loginChecked(id, record, ok);
                                    else
                                        refuseLogin(id, user, true);
                                });
    if (!queued)
        refuseAtOnce(id, user);
}

// Needs a record, which checkPassword() ensures. A disabled user with the right password gets the
// same answer as a wrong one.
void RpcSession::loginChecked(const QJsonValue &id, const std::optional<UserRecord> &user, bool passwordOk)
{
    if (!passwordOk || !user->enabled) {
        refuseLogin(id, user->name, true);
        return;
    }
    m_checking = false;
    // From here on logEvent() writes straight to the server log and restartIdle() takes effect, so
    // this comes before the lines that rely on it.
    m_calls = std::make_unique<SessionCalls>(*this, m_context, *user, m_peer);
    // A connection that logged in is logged whole.
    ServerLog::event(QStringLiteral("connect ") + m_peer);
    // logCall() held this line back, because the open arrived before the login.
    ServerLog::event(m_openCall);
    ServerLog::event(QStringLiteral("login user=%1 peer=%2").arg(user->name, m_peer));
    // Sent before the answer, so the server has moved the session out of the pre-login budget by
    // the time the client learns of its success.
    emit loginSucceeded();
    write(RpcCodec::result(id, true));
    restartIdle();
}

// Log and audit are written at once, while only the answer waits for the delay. m_checking stays
// set throughout, so the client cannot try again on this connection.
void RpcSession::refuseLogin(const QJsonValue &id, const QString &user, bool checked)
{
    m_checking = true; // nothing more is read from this peer
    m_openDeadline.stop();
    if (!checked)
        m_context.logins.refusedWithoutCheck(m_peer, m_address);
    const int delay = m_context.logins.answerDelayMs(m_address);
    logEvent(QStringLiteral("refuse login user=%1 peer=%2").arg(LogText::name(user), m_peer));
    AuditEntry entry;
    entry.event = QStringLiteral("login");
    entry.user = LogText::cut(user);
    entry.outcome = QStringLiteral("refused");
    m_context.audit(entry, m_peer);
    // With this session as context, the timer does nothing if the session is destroyed during the
    // delay.
    QTimer::singleShot(delay, this, [this, id] {
        write(RpcCodec::error(id, RpcCodec::LoginRefused,
                              QStringLiteral("Usuário ou senha recusados pelo servidor de aplicação.")));
        closeGracefully();
    });
}

// The client reads the same text as for a wrong password; only log and audit name the full queue.
// Unlike refuseLogin(), it answers without a delay.
void RpcSession::refuseAtOnce(const QJsonValue &id, const QString &user)
{
    m_context.logins.refusedWithoutCheck(m_peer, m_address);
    logEvent(
        QStringLiteral("refuse login user=%1 peer=%2: login queue full").arg(LogText::name(user), m_peer));
    AuditEntry entry;
    entry.event = QStringLiteral("login");
    entry.user = LogText::cut(user);
    entry.outcome = QStringLiteral("refused: login queue full");
    m_context.audit(entry, m_peer);
    write(RpcCodec::error(id, RpcCodec::LoginRefused,
                          QStringLiteral("Usuário ou senha recusados pelo servidor de aplicação.")));
    closeGracefully();
}

void RpcSession::logCall(const QString &method, const QJsonArray &params)
{
    // No method takes a secret argument but rpc.open; answers (GetConnectString's holds the FTP password)
    // are not logged.
    QString shown;
    // Only the first argument of an open is shown, so user and password stay out of the line.
    if (method == AppServerContract::OpenMethod)
        shown = QStringLiteral("[%1]").arg(
            params.isEmpty() ? QString() : LogText::json(LogText::cut(params.at(0).toString())));
    else
        shown = LogText::cut(QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Compact)),
                             LogText::ParamsChars);
    const QString line = QStringLiteral("call ") + LogText::name(method) + u' ' + shown;
    if (m_calls) {
        ServerLog::event(line + QStringLiteral(" peer=") + m_peer);
        return;
    }
    // Before login nothing is written yet: the first open is kept for loginChecked(), and the
    // first call and the count for the single line of logEvent().
    if (method == AppServerContract::OpenMethod && m_openCall.isEmpty())
        m_openCall = line + QStringLiteral(" peer=") + m_peer;
    if (m_firstCall.isEmpty())
        m_firstCall = LogText::cut(line);
    ++m_callsBeforeLogin;
}

// m_notification describes the message being handled, so answers sent after a wait, like those to
// a login, call write() directly.
void RpcSession::answer(const QByteArray &message)
{
    if (!m_notification)
        write(message);
}

// Messages are dropped silently once closing has begun, so a last message has to be written before
// closeGracefully().
void RpcSession::write(const QByteArray &message)
{
    if (m_closing || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    m_socket->write(message);
    // Tested after queueing, so the answer that crosses the limit is itself what ends the
    // connection.
    if (m_socket->bytesToWrite() > m_context.maxUnsentBytes) {
        // A client that does not read its answers may not make the server hold them without end.
        logEvent(QStringLiteral("refuse %1: %2 bytes of answers unread")
                     .arg(m_peer)
                     .arg(m_socket->bytesToWrite()));
        m_closing = true;
        m_socket->abort();
    }
}

void RpcSession::sendError(const QJsonValue &id, int code, const QString &message)
{
    answer(RpcCodec::error(id, code, message));
}

void RpcSession::endWith(const QString &reason, const QString &message)
{
    if (encrypting()) { // nothing can reach the client: no reason to wait for it
        drop(reason);
        return;
    }
    logEvent(QStringLiteral("refuse ") + m_peer + QStringLiteral(": ") + reason);
    write(RpcCodec::error(QJsonValue::Null, RpcCodec::ServerError, message));
    closeGracefully();
}

// The idle time counts only for a logged-in session with no work running. Before login the open
// deadline takes its place.
void RpcSession::restartIdle()
{
    if (m_calls && !m_busy && !m_closing)
        m_idle.start(m_context.idleTimeoutMs);
}

void RpcSession::drop(const QString &reason)
{
    logEvent(QStringLiteral("drop ") + m_peer + QStringLiteral(": ") + reason);
    m_closing = true;
    m_openDeadline.stop();
    m_handshake.stop();
    m_socket->abort();
    // An abort of a connected socket also schedules this through disconnected; Qt deletes the
    // object once, and the call here covers a socket that emits nothing.
    deleteLater();
}

// False for a plain socket, true for a TLS one until its handshake is done.
bool RpcSession::encrypting() const
{
    const auto *tls = qobject_cast<const QSslSocket *>(m_socket);
    return tls && !tls->isEncrypted();
}

// Before login a connection gets one line, and the first reason wins, so the destructor's "closed"
// line appears only if nothing else was logged. With three calls made, the line ends in the first
// one and "and 2 more".
void RpcSession::logEvent(const QString &line)
{
    if (m_calls) {
        ServerLog::event(line);
        return;
    }
    if (m_loggedBeforeLogin)
        return;
    m_loggedBeforeLogin = true;
    QString sent;
    if (!m_firstCall.isEmpty())
        sent = QStringLiteral("; sent ") + m_firstCall;
    if (m_callsBeforeLogin > 1)
        sent += QStringLiteral(" and %1 more").arg(m_callsBeforeLogin - 1);
    m_context.preLoginLog.write(m_address, line + sent);
}

// The end of the work starts a full idle period again, so a long generation is not taken for
// inactivity.
void RpcSession::setBusy(bool busy)
{
    m_busy = busy;
    if (busy)
        m_idle.stop();
    else
        restartIdle();
}

void RpcSession::closeGracefully()
{
    // A second call would start another linger timer.
    if (m_closing)
        return;
    m_closing = true;
    m_openDeadline.stop();
    m_idle.stop();
    // A hard close with unread input would reset the connection and could lose the last answer.
    QTimer::singleShot(LingerMs, m_socket, &QTcpSocket::abort);
    shutDownWhenFlushed();
}

// Does nothing until the buffer is empty; bytesWritten then calls it again. An encrypted socket
// closes through Qt, so that TLS ends properly, while a plain one closes only its sending half and
// readLines() discards what still comes in.
void RpcSession::shutDownWhenFlushed()
{
    if (m_socket->bytesToWrite() > 0 || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (auto *tls = qobject_cast<QSslSocket *>(m_socket); tls && tls->isEncrypted()) {
        tls->disconnectFromHost();
        return;
    }
    shutdownWrite(m_socket->socketDescriptor());
}
