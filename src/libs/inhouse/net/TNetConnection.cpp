/*
 * Opens a plain or TLS socket to the application server and turns each remote call into a request
 * that blocks until its answer comes. Opening has two steps, the socket and then the server
 * object; each reports failure as a text, empty on success, which open() raises or stores. Both
 * the opening and the calls wait in awaitAnswer(), whose local event loop ends when takeAnswer()
 * finds the reply with the awaited id, the socket drops or the timer fires. Read buffer, id
 * counter and cancel flags belong to the object, so calls run one at a time.
 */
#include "TNetConnection.h"

#include "AppServerContract.h"
#include "AppServerSettings.h"
#include "BlockingWait.h"
#include "Exception.h"
#include "HandlerBinding.h"
#include "RpcCodec.h"
#include "SecretFile.h"
#include "SettingsError.h"
#include "SettingsReader.h"
#include "WebSettings.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <functional>

namespace {

// The screen's connection to the application server (English; never the password).
Q_LOGGING_CATEGORY(lcNet, "redf.net")

// How long a cancelled call waits for the server to confirm that it stopped.
constexpr int CancelGraceMs = 15000;

// [AppServer] of the shell's settings file, read as the shell read it at start. A value the shell would
// refuse, written since, keeps the default rather than fail the connection; so does every key when
// there is no file.
AppServerSettings readSettings()
{
    const QString file = WebSettings::settingsFile();
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return {};
    try {
        AppServerSettings settings = AppServerSettings::readKeepingDefaults(SettingsReader(file));
        for (auto kept = settings.unreadable.cbegin(); kept != settings.unreadable.cend(); ++kept)
            qCWarning(lcNet).noquote() << QStringLiteral("TNetConnection: [AppServer] %1=%2 cannot be read, "
                                                         "keeping the default")
                                              .arg(kept.key(), kept.value());
        return settings;
    } catch (const SettingsError &) {
        return {}; // the file cannot be read: the defaults
    }
}

// Whole seconds print without a decimal and others with one: 10000 gives "10", 2500 gives "2.5".
QString seconds(int ms)
{
    return ms % 1000 == 0 ? QString::number(ms / 1000) : QString::number(ms / 1000.0, 'f', 1);
}

// The phrases have no capital and no final stop because open() puts them after a colon and adds
// the stop itself.
QString socketReason(QAbstractSocket::SocketError error, const QString &detail)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("conexão recusada");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("servidor não encontrado");
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("o servidor encerrou a conexão");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("tempo esgotado");
    case QAbstractSocket::NetworkError:
        return QStringLiteral("falha de rede");
    default:
        return QStringLiteral("erro de rede (%1)").arg(detail);
    }
}

// Being noreturn, it can end a switch case or a function that has to return a value, as in
// AppServerCall().
[[noreturn]] void raise(const QString &text)
{
    throw ESocketConnectionError(text);
}

} // namespace

// The settings file is read once per object, so a later change to it reaches only connections
// constructed afterwards.
TNetConnection::TNetConnection(QObject *owner) : TNetConnection(readSettings(), owner) {}

// The settings only fill public fields. A caller may overwrite them until the opening, which reads
// the fields and not the settings.
TNetConnection::TNetConnection(const AppServerSettings &settings, QObject *owner)
    : QObject(owner), ConnectTimeoutMs(settings.connectTimeoutMs), CallTimeoutMs(settings.callTimeoutMs),
      User(settings.user), PasswordFile(settings.passwordFile), Tls(settings.tls), CaFile(settings.caFile),
      Fingerprint(settings.fingerprint)
{
}

// If the socket is still connected, close() emits connectedChanged(false) from here, so slots can
// run while the object is being destroyed.
TNetConnection::~TNetConnection()
{
    close();
}

// Tells the state of the TCP connection alone: it is already true during the TLS handshake and
// before the server has answered the opening request.
bool TNetConnection::Connected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

void TNetConnection::SetConnected(bool connected)
{
    if (connected == Connected())
        return;
    if (!connected) {
        close();
        return;
    }
    // Runs before open() reads Host, Port, User and the rest, so the handler can still set them.
    BeforeConnect.call(this); // its failures reach the caller whatever ThrowException says
    open();
}

void TNetConnection::open()
{
    // A socket that the server dropped may still be held here, with half a line in m_buffer. Both
    // must go, or the old bytes would be read as the start of the new server's first answer.
    close();
    // Texts of an earlier attempt must not explain a later failure: AppServerCall() raises
    // m_loginRefusal or m_failureLine whenever there is no connection.
    m_lastError.clear();
    m_loginRefusal.clear();
    m_failureLine.clear();
    m_attempt = ConnectionFailure::Facts{};
    m_attempt.host = Host;
    m_attempt.port = Port;
    m_attempt.tls = Tls;
    m_attempt.pinned = !Fingerprint.trimmed().isEmpty();
    m_attempt.timeoutMs = ConnectTimeoutMs;
    const QString where = Host + u':' + QString::number(Port);
    const QString failure = connectSocket();
    QString refused = failure.isEmpty() ? openServerObject() : failure;
    while (refused.endsWith(u'.'))
        refused.chop(1); // the server's sentence becomes the end of ours
    if (refused.isEmpty()) {
        // Linked once the opening has succeeded, to report a connection that the server drops
        // later. close() cuts this link and emits the signal itself, so that one loss is not told
        // twice.
        connect(m_socket.get(), &QTcpSocket::disconnected, this, [this] { emit connectedChanged(false); });
        emit connectedChanged(true);
        return;
    }
    // Done before anything is raised, so that a failed opening leaves no half-open socket behind.
    close();
    m_attempt.reason = refused;
    m_failureLine = ConnectionFailure::line(m_attempt);
    const QString text =
        QStringLiteral("Não foi possível conectar ao servidor de aplicação %1: %2.").arg(where, refused);
    // When this throws, m_lastError stays empty, but m_failureLine is already set and a later call
    // can still say why there is no connection.
    if (ThrowException)
        raise(text);
    m_lastError = text;
    qCWarning(lcNet).noquote() << "TNetConnection:" << text;
}

// Creates the socket and waits until it is ready, reports an error or ConnectTimeoutMs passes. A
// failed socket stays in m_socket, and open() disposes of it.
QString TNetConnection::connectSocket()
{
    if (!Tls)
        m_socket = std::make_unique<QTcpSocket>();
    else
        m_socket = std::make_unique<QSslSocket>();
    QTcpSocket *socket = m_socket.get();
    if (Port <= 0 || Port > 65535)
        return QStringLiteral("porta inválida");
    // Null for a plain socket, so the pointer also serves below as the test for TLS.
    auto *tls = qobject_cast<QSslSocket *>(socket);
    // Cleared for plain TCP too, since the text is looked at after any failed wait, whichever kind
    // of socket it was.
    m_certificateRefusal.clear();
    if (tls) {
        QString why = configureTls(*tls);
        if (!why.isEmpty())
            return why;
    }
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    connect(socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    // A TLS socket reaches ConnectedState before its handshake, so it counts as ready only once it
    // is encrypted.
    const auto ready = [&] {
        return socket->state() == QAbstractSocket::ConnectedState && (!tls || tls->isEncrypted());
    };
    connect(socket, &QTcpSocket::connected, &loop, [this] { m_attempt.tcpConnected = true; });
    if (tls) {
        connect(tls, &QSslSocket::encrypted, &loop, &QEventLoop::quit);
        tls->connectToHostEncrypted(Host, quint16(Port));
    } else {
        connect(socket, &QTcpSocket::connected, &loop, &QEventLoop::quit);
        socket->connectToHost(Host, quint16(Port));
    }
    // A cancel right after a call goes out at once instead of waiting for the server's ACK.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    timer.start(ConnectTimeoutMs);
    // The attempt may already have failed inside the connect call. A quit() sent before exec() has
    // no effect, so without this test the loop would run until the time-out.
    if (!ready() && socket->state() != QAbstractSocket::UnconnectedState)
        loop.exec(BlockingWait::eventLoopFlags());
    if (ready())
        return {};
    m_attempt.timedOut = timedOut;
    m_attempt.socketError = socket->error();
    // Tested first because the socket reports a refused certificate as a failed handshake, which
    // the test further down would blame on a server that speaks no TLS.
    if (!m_certificateRefusal.isEmpty())
        return m_certificateRefusal;
    if (timedOut)
        return QStringLiteral("tempo esgotado após %1 s").arg(seconds(ConnectTimeoutMs));
    if (tls && socket->error() == QAbstractSocket::SslHandshakeFailedError)
        return QStringLiteral("falha na negociação TLS (o servidor fala TLS?)");
    return socketReason(socket->error(), socket->errorString());
}

// Has to run before connectToHostEncrypted(): the configuration and the sslErrors handler must be
// in place when the handshake starts.
QString TNetConnection::configureTls(QSslSocket &socket)
{
    if (!QSslSocket::supportsSsl())
        return QStringLiteral("TLS indisponível nesta instalação");
    // The pin is compared for equality with the output of toHex(), which is lower-case hex without
    // separators, so it has to be in that form.
    const QString pin = AppServerSettings::normalizedFingerprint(Fingerprint);
    if (CaFile.isEmpty() && pin.isEmpty())
        return QStringLiteral(
            "TLS sem [AppServer] CaFile nem Fingerprint: o servidor não pode ser verificado");
    QSslConfiguration configuration = socket.sslConfiguration();
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!CaFile.isEmpty()) {
        const QList<QSslCertificate> authorities = QSslCertificate::fromPath(CaFile, QSsl::Pem);
        if (authorities.isEmpty())
            return QStringLiteral("o arquivo de certificados %1 não contém certificado PEM").arg(CaFile);
        configuration.setCaCertificates(authorities); // only these, not the system's
    } else {
        // With a pin alone the list of authorities is emptied on purpose. Verification then fails
        // for the pinned certificate too, which fires sslErrors, and the handler below decides by
        // the digest.
        configuration.setCaCertificates({});
    }
    socket.setSslConfiguration(configuration);
    connect(&socket, &QSslSocket::sslErrors, &socket, [this, &socket, pin](const QList<QSslError> &errors) {
        const QString seen =
            QString::fromLatin1(socket.peerCertificate().digest(QCryptographicHash::Sha256).toHex());
        if (!pin.isEmpty() && seen == pin) {
            // Passing the whole list also lets through a host name that does not match or a date
            // that has expired; the digest alone identifies the server here.
            socket.ignoreSslErrors(errors); // the pinned certificate itself: no authority needed
            return;
        }
        m_attempt.sslErrors = errors;
        qCWarning(lcNet).noquote() << "TNetConnection: server certificate refused:"
                                   << (errors.isEmpty() ? QString() : errors.constFirst().errorString())
                                   << "sha256" << seen;
        // Returning without ignoring the errors makes the handshake fail, which ends the wait in
        // connectSocket(); that method then returns this text.
        m_certificateRefusal = pin.isEmpty() ? QStringLiteral("o certificado do servidor não é confiável")
                                             : QStringLiteral("o certificado do servidor não é o esperado "
                                                              "([AppServer] Fingerprint)");
    });
    return {};
}

// Sends ServerName, followed by user and password when User is set, and waits for the answer. The
// password file is read at each opening, so a changed password needs no new object.
QString TNetConnection::openServerObject()
{
    QVariantList params{ServerName};
    if (!User.isEmpty()) {
        QString password;
        try {
            password = SecretFile::read(PasswordFile);
        } catch (const SettingsError &refused) {
            // Kept so that later calls raise this sentence instead of the general one about the
            // missing connection. Nothing has been sent to the server yet.
            m_loginRefusal =
                QStringLiteral("Não foi possível entrar no servidor de aplicação: %1.").arg(refused.text());
            return refused.text();
        }
        params << User << password;
    }
    // Neither open() nor close() resets the counter, so an id is not used again after
    // reconnecting.
    const qint64 id = m_nextId++;
    m_socket->write(RpcCodec::request(id, AppServerContract::OpenMethod, params));
    QJsonValue value;
    QString message;
    int code = 0;
    // The connect time-out starts afresh here. With 10000 ms, an opening can take 10 s for the
    // socket and another 10 s for this answer.
    switch (awaitAnswer(id, ConnectTimeoutMs, value, message, &code)) {
    case AnswerKind::Result:
        // toBool() gives false for anything that is not a JSON boolean, so the text "true" or the
        // number 1 is also an unexpected answer.
        return value.toBool() ? QString() : QStringLiteral("resposta inesperada do servidor");
    case AnswerKind::Error:
        if (code == RpcCodec::LoginRefused) {
            m_loginRefusal =
                User.isEmpty()
                    ? QStringLiteral("O servidor de aplicação recusou o login: nenhum usuário configurado "
                                     "([AppServer] User).")
                    : QStringLiteral("O servidor de aplicação recusou o login do usuário \"%1\": usuário ou "
                                     "senha inválidos, ou usuário desativado.")
                          .arg(User);
            return QStringLiteral("o servidor recusou o login");
        }
        return message;
    case AnswerKind::TimedOut:
        m_attempt.timedOut = true;
        return QStringLiteral("o servidor não respondeu em %1 s").arg(seconds(ConnectTimeoutMs));
    case AnswerKind::Lost:
        m_attempt.lostWhileOpening = true;
        return QStringLiteral("o servidor encerrou a conexão");
    // An oversized or malformed answer ends here and is recorded like a closed connection, as the
    // flag stands for both.
    default:
        m_attempt.lostWhileOpening = true;
        return QStringLiteral("resposta inválida do servidor");
    }
}

// After a successful opening m_failureLine is empty, so a connection lost later gives the first
// sentence alone.
QString TNetConnection::noConnectionText() const
{
    const QString text = QStringLiteral("Sem conexão com o servidor de aplicação.");
    return m_failureLine.isEmpty() ? text : text + u'\n' + m_failureLine;
}

void TNetConnection::close()
{
    m_buffer.clear();
    if (!m_socket)
        return;
    // Read before abort(), which leaves the socket unconnected.
    const bool was = m_socket->state() == QAbstractSocket::ConnectedState;
    // m_socket is emptied before the signal goes out, so a slot that asks Connected() gets false,
    // and one that leads back into close() returns at once.
    std::unique_ptr<QTcpSocket> socket = std::move(m_socket);
    socket->disconnect(this);
    socket->abort();
    if (was)
        emit connectedChanged(false);
}

QVariant TNetConnection::AppServerCall(const QString &method, const QVariantList &args)
{
    if (!Connected())
        raise(m_loginRefusal.isEmpty() ? noConnectionText() : m_loginRefusal);
    // The wait runs an event loop, from which a handler may try another call. It is refused,
    // because the two would share the buffer, the id and the cancel flag.
    if (m_calling)
        raise(QStringLiteral("Já há uma chamada ao servidor de aplicação em andamento."));
    // Built with the next id without using it up: a request over the limit is not sent, and its id
    // goes to the following call.
    const QByteArray request = RpcCodec::request(m_nextId, method, args);
    if (request.size() > RpcCodec::MaxMessageBytes)
        raise(QStringLiteral("A chamada %1 excede o limite de %2 bytes.")
                  .arg(method)
                  .arg(RpcCodec::MaxMessageBytes));
    const qint64 id = m_nextId++;
    m_calling = true;
    m_callId = id;
    m_cancelRequested = false;
    m_socket->write(request);
    QJsonValue value;
    QString message;
    const AnswerKind kind = awaitAnswer(id, CallTimeoutMs, value, message);
    // Reset before any of the throws below; otherwise each later call would be refused as already
    // running.
    m_calling = false;
    if (m_cancelRequested) {
        m_cancelRequested = false;
        // Whatever the server answered, the user no longer wants it; a server that did not confirm
        // may still be working on it, so the connection goes (the server stops what it served).
        if (kind != AnswerKind::Result && kind != AnswerKind::Error)
            close();
        throw EOperationCancelled();
    }
    switch (kind) {
    case AnswerKind::Result:
        return RpcCodec::fromJson(value);
    case AnswerKind::Error:
        raise(message);
    // The connection stays open. If the answer still comes, its id is older than the next call's
    // and takeAnswer() skips it.
    case AnswerKind::TimedOut:
        raise(QStringLiteral("O servidor de aplicação não respondeu a %1 em %2 s.")
                  .arg(method, seconds(CallTimeoutMs)));
    // After an answer that broke the size limit or the format there is no dependable place to go
    // on reading, so the connection is given up.
    case AnswerKind::TooLong:
        close();
        raise(QStringLiteral("A resposta do servidor de aplicação a %1 excede o limite de %2 bytes.")
                  .arg(method)
                  .arg(RpcCodec::MaxMessageBytes));
    case AnswerKind::Malformed:
        close();
        raise(QStringLiteral("Resposta inválida do servidor de aplicação a %1.").arg(method));
    // Cancelled does not get this far: it is set only while m_cancelRequested is true, and that
    // case has thrown above.
    case AnswerKind::Lost:
    case AnswerKind::Cancelled:
        break;
    }
    close();
    raise(QStringLiteral("A conexão com o servidor de aplicação foi perdida durante %1.").arg(method));
}

TNetConnection::AnswerKind TNetConnection::awaitAnswer(qint64 id, int timeoutMs, QJsonValue &value,
                                                       QString &message, int *code)
{
    QTcpSocket *socket = m_socket.get();
    std::optional<AnswerKind> outcome;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);

    // Reads before looking at the socket's state, so an answer that arrived just before the server
    // closed the connection still counts.
    const auto check = [&] {
        if (!outcome)
            outcome = takeAnswer(id, value, message, code);
        if (!outcome && socket->state() != QAbstractSocket::ConnectedState)
            outcome = AnswerKind::Lost;
        if (outcome)
            loop.quit();
    };
    connect(&timer, &QTimer::timeout, &loop, [&] {
        // The same timer serves the normal time-out and the grace period; the flag tells which of
        // them ran out.
        outcome = m_cancelRequested ? AnswerKind::Cancelled : AnswerKind::TimedOut;
        loop.quit();
    });
    // A cancel shortens the wait to the grace period.
    m_cancelWake = [&] {
        // With 590 s left, a cancel cuts the wait to 15 s; with 4 s left, the timer is not
        // touched. A negative value means that the timer is not running.
        if (timer.remainingTime() > CancelGraceMs || timer.remainingTime() < 0)
            timer.start(CancelGraceMs);
    };
    // With the loop as context, these connections end when it goes out of scope on return.
    connect(socket, &QTcpSocket::readyRead, &loop, check);
    connect(socket, &QTcpSocket::disconnected, &loop, check);
    connect(socket, &QTcpSocket::errorOccurred, &loop, check);
    // The answer may already be buffered or the socket already down. No further signal need come
    // then, so waiting first could last the whole time-out.
    check();
    if (!outcome) {
        timer.start(timeoutMs);
        loop.exec(BlockingWait::eventLoopFlags());
    }
    // The function refers to the local timer and must not outlive it.
    m_cancelWake = nullptr;
    // The loop can also end without an outcome, for instance when the application quits; that
    // counts as a time-out.
    return outcome.value_or(AnswerKind::TimedOut);
}

// Works through the complete lines received so far and stops at the awaited answer. No value means
// that it has not come yet; a line cut off by the end of a packet is completed from m_buffer at a
// later read.
std::optional<TNetConnection::AnswerKind> TNetConnection::takeAnswer(qint64 id, QJsonValue &value,
                                                                     QString &message, int *code)
{
    m_buffer += m_socket->readAll();
    bool tooLong = false;
    while (const std::optional<QByteArray> line = RpcCodec::takeLine(m_buffer, tooLong)) {
        int parseCode = 0;
        const std::optional<QJsonObject> reply = RpcCodec::parse(*line, parseCode, message);
        if (!reply)
            return AnswerKind::Malformed;
        const QJsonValue replyId = reply->value(QStringLiteral("id"));
        // A missing id marks a notification. It is not the same as an id of null, which is handled
        // below.
        if (replyId.isUndefined()) {
            takeNotification(*reply, id);
            continue;
        }
        const QJsonValue error = reply->value(QStringLiteral("error"));
        // An error without an id is the server refusing the connection as a whole.
        if (code && error.isObject())
            *code = error.toObject().value(QStringLiteral("code")).toInt();
        if (replyId.isNull() && error.isObject()) {
            message = error.toObject().value(QStringLiteral("message")).toString();
            return AnswerKind::Error;
        }
        if (!replyId.isDouble() || replyId.toInteger() != id)
            continue; // the late answer to an earlier, timed-out call
        if (error.isObject()) {
            message = error.toObject().value(QStringLiteral("message")).toString();
            return AnswerKind::Error;
        }
        // Tests for the key and not for its value, since a result of null is a valid answer.
        if (!reply->contains(QStringLiteral("result")))
            return AnswerKind::Malformed;
        value = reply->value(QStringLiteral("result"));
        return AnswerKind::Result;
    }
    if (tooLong)
        return AnswerKind::TooLong;
    return std::nullopt;
}

void TNetConnection::takeNotification(const QJsonObject &notification, qint64 id)
{
    if (notification.value(QStringLiteral("method")).toString() != AppServerContract::ProgressMethod)
        return;
    const QJsonObject params = notification.value(QStringLiteral("params")).toObject();
    const QJsonValue callId = params.value(QStringLiteral("id"));
    const QJsonValue done = params.value(QStringLiteral("done"));
    const QJsonValue total = params.value(QStringLiteral("total"));
    if (!callId.isDouble() || callId.toInteger() != id || !done.isDouble() || !total.isDouble())
        return; // another call's, or not what progress looks like: progress is only shown, never trusted
    // Once a cancel is requested, progress is no longer shown. A negative count is raised to 0,
    // while the total is passed on as it came.
    if (OnProgress && !m_cancelRequested)
        OnProgress(std::max<qint64>(done.toInteger(), 0), total.toInteger());
}

// Meant to be called from a handler that runs inside the wait of awaitAnswer(). It sends the
// request and shortens the timer, but throws nothing: AppServerCall() raises the cancellation when
// the wait ends.
void TNetConnection::CancelCall()
{
    if (!m_calling || m_cancelRequested || !m_socket)
        return;
    m_cancelRequested = true;
    m_socket->write(RpcCodec::notification(AppServerContract::CancelMethod, QVariantList{m_callId}));
    if (m_cancelWake)
        m_cancelWake();
}

// The event name must match exactly. Binding again replaces the earlier handler, and false means
// that the event is not known here.
bool TNetConnection::bindEvent(const QByteArray &event, QObject *receiver, const char *handler)
{
    if (event != "BeforeConnect")
        return false;
    BeforeConnect = HandlerBinding::notify(receiver, handler);
    return true;
}
