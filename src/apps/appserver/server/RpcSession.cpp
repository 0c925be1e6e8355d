#include "RpcSession.h"

#include "Sha256.h"

#include "AppServerContract.h"
#include "ExportFolders.h"
#include "LoginThrottle.h"
#include "PasswordHash.h"
#include "RegistroMethods.h"
#include "RegistroParams.h"
#include "RpcCodec.h"
#include "ServerLog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThreadPool>
#include <QtConcurrentRun>

#include <algorithm>
#include <atomic>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

// What a generation's worker and its session share; the session may go while the worker runs.
struct GenerationState
{
    QMutex mutex;
    std::atomic_bool stop{false};
    std::atomic_bool cancelledByClient{false}; // rpc.cancel, as opposed to a client gone
    bool finished = false;                     // guarded by mutex
    QObject *session = nullptr;                // guarded by mutex: where progress goes, null once it is gone
    QJsonValue id;                             // the GetRegistro call's
    QString token;
    QString folder;
};

namespace {

constexpr int LingerMs = 5000;
constexpr qsizetype LoggedParamsChars = 300;
constexpr qsizetype LoggedNameChars = 64;
constexpr qsizetype MaxUserChars = 64;
constexpr qsizetype MaxPasswordBytes = 1024;

struct Outcome
{
    bool ok = false;
    QString text; // the answer, or the failure
    qint64 size = -1;
    QString sha256;
};

void shutdownWrite(qintptr descriptor)
{
#ifdef Q_OS_WIN
    ::shutdown(SOCKET(descriptor), SD_SEND);
#else
    ::shutdown(int(descriptor), SHUT_WR);
#endif
}

bool validId(const QJsonValue &id)
{
    return id.isString() || id.isDouble() || id.isNull();
}

// A field for the log: its start only, so that no client can grow the log by sending long texts.
QString cut(const QString &text, qsizetype chars = LoggedNameChars)
{
    return text.size() > chars ? text.left(chars) + QStringLiteral("...") : text;
}

bool plainName(const QString &name)
{
    return !name.isEmpty() && name.size() <= LoggedNameChars &&
           std::all_of(name.begin(), name.end(),
                       [](QChar c) { return c.isLetterOrNumber() || c == u'.' || c == u'_' || c == u'-'; });
}

QString jsonText(const QString &text)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

QString shownName(const QString &name)
{
    return plainName(name) ? name : jsonText(cut(name));
}

Outcome generate(RegistroMethods &methods, const RegistroRequest &request,
                 const std::shared_ptr<GenerationState> &state)
{
    Outcome outcome;
    GenerationControl control;
    control.folder = state->folder;
    control.cancelled = [state] { return state->stop.load(); };
    control.progress = [state](qint64 written, qint64 total) {
        const QMutexLocker lock(&state->mutex);
        if (!state->session)
            return;
        const QByteArray notification = RpcCodec::notification(
            AppServerContract::ProgressMethod, QVariantMap{{QStringLiteral("id"), state->id.toVariant()},
                                                           {QStringLiteral("done"), written},
                                                           {QStringLiteral("total"), total}});
        // Written by the session's thread; dropped with the session if it goes first.
        QMetaObject::invokeMethod(
            state->session,
            [session = state->session, notification] {
                static_cast<RpcSession *>(session)->writeNotification(notification);
            },
            Qt::QueuedConnection);
    };
    try {
        outcome.text = methods.GetRegistro(request, control);
        outcome.ok = true;
    } catch (const std::exception &failure) {
        outcome.text = QStringLiteral("Falha ao gerar o registro: %1").arg(QString::fromUtf8(failure.what()));
    } catch (...) {
        outcome.text = QStringLiteral("Falha ao gerar o registro.");
    }
    if (outcome.ok && outcome.text == u"OK") {
        QByteArray hex;
        if (Sha256::ofFile(state->folder + u'/' + request.nomeArquivo + QStringLiteral(".zip"), &outcome.size,
                           &hex)) {
            outcome.sha256 = QString::fromLatin1(hex);
        } else {
            outcome.ok = false;
            outcome.text = QStringLiteral("O arquivo gerado não pôde ser lido no servidor.");
        }
    }
    const QMutexLocker lock(&state->mutex);
    state->finished = true;
    if (state->stop) // nobody will fetch it
        QDir(state->folder).removeRecursively();
    return outcome;
}

} // namespace

RpcSession::RpcSession(QTcpSocket *socket, SessionContext &context, QObject *parent, const QString &refusal)
    : QObject(parent), m_socket(socket), m_context(context)
{
    m_socket->setParent(this);
    m_address = m_socket->peerAddress().toString();
    m_peer = m_address + u':' + QString::number(m_socket->peerPort());
    connect(m_socket, &QTcpSocket::readyRead, this, &RpcSession::readLines);
    connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
        if (m_closing)
            shutDownWhenFlushed();
    });
    ServerLog::event(QStringLiteral("connect ") + m_peer);
    if (!refusal.isEmpty()) {
        ServerLog::event(QStringLiteral("refuse ") + m_peer + QStringLiteral(": ") + refusal);
        sendError(QJsonValue::Null, RpcCodec::ServerError, refusal);
        closeGracefully();
        return;
    }
    m_openDeadline.setSingleShot(true);
    connect(&m_openDeadline, &QTimer::timeout, this, [this] {
        endWith(QStringLiteral("no open within %1 ms").arg(m_context.openTimeoutMs),
                QStringLiteral("A conexão não foi aberta a tempo e foi encerrada pelo servidor."));
    });
    m_openDeadline.start(m_context.openTimeoutMs);
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, [this] {
        endWith(QStringLiteral("idle for %1 ms").arg(m_context.idleTimeoutMs),
                QStringLiteral("Conexão encerrada pelo servidor por inatividade."));
    });
}

RpcSession::~RpcSession()
{
    if (m_generation) {
        const QMutexLocker lock(&m_generation->mutex);
        m_generation->session = nullptr;
        m_generation->stop = true;
        m_context.exports.forget(m_generation->token); // the worker removes the folder
        if (m_generation->finished)                    // done, but its answer never reached anybody
            QDir(m_generation->folder).removeRecursively();
        ServerLog::event(QStringLiteral("cancel GetRegistro peer=") + m_peer);
    }
    ServerLog::event(QStringLiteral("disconnect ") + m_peer);
}

void RpcSession::readLines()
{
    if (m_closing || m_checking) {
        m_socket->readAll();
        m_buffer.clear();
        return;
    }
    m_buffer += m_socket->readAll();
    bool tooLong = false;
    while (const std::optional<QByteArray> line = RpcCodec::takeLine(m_buffer, tooLong)) {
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
        if (m_closing || m_checking) {
            m_buffer.clear();
            return;
        }
    }
    if (tooLong) {
        m_notification = false;
        ServerLog::event(QStringLiteral("oversized message from ") + m_peer);
        sendError(QJsonValue::Null, RpcCodec::InvalidRequest,
                  QStringLiteral("Mensagem acima do limite de %1 bytes; conexão encerrada.")
                      .arg(RpcCodec::MaxMessageBytes));
        m_buffer.clear();
        closeGracefully();
    }
}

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
    dispatch(method.toString(), replyId, params.toArray());
}

void RpcSession::dispatch(const QString &method, const QJsonValue &id, const QJsonArray &params)
{
    logCall(method, params);
    if (method == AppServerContract::OpenMethod) {
        open(id, params);
        return;
    }
    if (!m_opened) {
        sendError(id, RpcCodec::InvalidRequest,
                  QStringLiteral("Conexão não aberta: a primeira chamada deve ser %1.")
                      .arg(AppServerContract::OpenMethod));
        return;
    }
    if (method == AppServerContract::GetRegistro)
        getRegistro(id, params);
    else if (method == AppServerContract::GetConnectString)
        getConnectString(id, params);
    else if (method == AppServerContract::DelArquivo)
        delArquivo(id, params);
    else if (method == AppServerContract::CancelMethod)
        cancel(id, params);
    else
        sendError(id, RpcCodec::MethodNotFound, QStringLiteral("Método desconhecido: %1.").arg(cut(method)));
}

void RpcSession::open(const QJsonValue &id, const QJsonArray &params)
{
    m_notification = false; // an open is always answered
    if (m_opened) {
        sendError(id, RpcCodec::InvalidRequest, QStringLiteral("Conexão já aberta."));
        return;
    }
    const QString name = params.isEmpty() ? QString() : params.at(0).toString();
    if (params.isEmpty() || !params.at(0).isString() || name != AppServerContract::ServerName) {
        sendError(id, RpcCodec::InvalidParams,
                  QStringLiteral("Servidor desconhecido: \"%1\".").arg(cut(name)));
        closeGracefully();
        return;
    }
    const bool credentials = params.size() == 3 && params.at(1).isString() && params.at(2).isString();
    const QString user = credentials ? params.at(1).toString() : QString();
    const QByteArray password = credentials ? params.at(2).toString().toUtf8() : QByteArray();
    if (!credentials || user.isEmpty() || user.size() > MaxUserChars || password.size() > MaxPasswordBytes) {
        refuseLogin(id, user);
        return;
    }
    checkPassword(id, user, params.at(2).toString());
}

void RpcSession::checkPassword(const QJsonValue &id, const QString &user, const QString &password)
{
    m_checking = true;
    m_openDeadline.stop();
    const std::optional<UserRecord> record = m_context.store.user(user);
    const QString hash = record ? record->hash : QString();
    auto *watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, id, record, user] {
        const bool ok = watcher->result();
        watcher->deleteLater();
        if (record)
            loginChecked(id, record, ok);
        else
            refuseLogin(id, user);
    });
    watcher->setFuture(QtConcurrent::run(&m_context.authWorkers, [hash, password = password.toUtf8()] {
        static const QString decoy = PasswordHash::decoy(); // an unknown user costs as much as a known one
        return PasswordHash::verify(hash.isEmpty() ? decoy : hash, password) && !hash.isEmpty();
    }));
}

void RpcSession::loginChecked(const QJsonValue &id, const std::optional<UserRecord> &user, bool passwordOk)
{
    if (!passwordOk || !user->enabled) {
        refuseLogin(id, user->name);
        return;
    }
    m_checking = false;
    m_opened = true;
    m_user = user;
    m_context.throttle.succeeded(m_address);
    ServerLog::event(QStringLiteral("login user=%1 peer=%2").arg(user->name, m_peer));
    write(RpcCodec::result(id, true));
    restartIdle();
}

void RpcSession::refuseLogin(const QJsonValue &id, const QString &user)
{
    m_checking = true; // nothing more is read from this peer
    m_openDeadline.stop();
    const int delay = m_context.throttle.failureDelayMs(m_address);
    ServerLog::event(QStringLiteral("refuse login user=%1 peer=%2").arg(shownName(user), m_peer));
    AuditEntry entry;
    entry.event = QStringLiteral("login");
    entry.user = cut(user);
    entry.outcome = QStringLiteral("refused");
    audit(entry);
    QTimer::singleShot(delay, this, [this, id] {
        write(RpcCodec::error(id, RpcCodec::LoginRefused,
                              QStringLiteral("Usuário ou senha recusados pelo servidor de aplicação.")));
        closeGracefully();
    });
}

void RpcSession::getRegistro(const QJsonValue &id, const QJsonArray &params)
{
    if (m_notification) {
        m_notification = false;
        sendError(QJsonValue::Null, RpcCodec::InvalidRequest,
                  QStringLiteral("GetRegistro precisa de um id: notificações não são aceitas."));
        return;
    }
    QString error;
    const std::optional<RegistroRequest> request = RegistroParams::registro(params, error);
    if (!request) {
        sendError(id, RpcCodec::InvalidParams, error);
        return;
    }
    if (m_generation) {
        sendError(id, RpcCodec::ServerError,
                  QStringLiteral("Já há uma geração em andamento nesta conexão; aguarde o fim dela."));
        return;
    }
    if (!m_user->mayExport(request->empresa)) {
        const QString refusal = QStringLiteral("O usuário %1 não tem permissão para exportar a empresa %2.")
                                    .arg(m_user->name, cut(request->empresa, 8));
        generationDone(id, *request, QString(), true, refusal, -1, QString());
        return;
    }
    const std::optional<QString> token = m_context.exports.create();
    if (!token) {
        ServerLog::event(QStringLiteral("cannot make an export folder for peer=") + m_peer);
        sendError(id, RpcCodec::ServerError,
                  QStringLiteral("A pasta de exportação do servidor não está disponível."));
        return;
    }
    m_generation = std::make_shared<GenerationState>();
    m_generation->token = *token;
    m_generation->folder = m_context.exports.folder(*token);
    m_generation->id = id;
    m_generation->session = this;
    m_idle.stop();

    auto *watcher = new QFutureWatcher<Outcome>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, id, request = *request] {
        Outcome outcome = watcher->result();
        watcher->deleteLater();
        const QString done = m_generation->token;
        const bool cancelled = m_generation->cancelledByClient;
        {
            const QMutexLocker lock(&m_generation->mutex);
            m_generation->session = nullptr;
        }
        m_generation.reset();
        restartIdle();
        if (cancelled) {
            // The worker removed what it had written; the answer says so as an error the client expects.
            outcome = Outcome{false, QStringLiteral("Geração cancelada."), -1, QString()};
            generationDone(id, request, done, false, outcome.text, -1, QString(), RpcCodec::RequestCancelled);
            return;
        }
        generationDone(id, request, done, outcome.ok, outcome.text, outcome.size, outcome.sha256);
    });
    RegistroMethods &methods = m_context.methods;
    watcher->setFuture(
        QtConcurrent::run(&m_context.workers, [&methods, request = *request, state = m_generation] {
            return generate(methods, request, state);
        }));
}

void RpcSession::generationDone(const QJsonValue &id, const RegistroRequest &request, const QString &token,
                                bool ok, const QString &text, qint64 size, const QString &sha256,
                                int errorCode)
{
    const bool ready = ok && text == u"OK";
    ServerLog::event(QStringLiteral("done %1 %2 peer=%3 %4")
                         .arg(AppServerContract::GetRegistro,
                              ok ? QStringLiteral("answer") : QStringLiteral("failed"), m_peer,
                              jsonText(cut(text, LoggedParamsChars))));
    if (ready) {
        Generation generation;
        generation.token = token;
        generation.user = m_user->name;
        generation.name = request.nomeArquivo;
        generation.company = request.empresa;
        generation.tax = request.imposto;
        generation.registration = request.inscricao;
        generation.firstDay = request.primeiroDia;
        generation.lastDay = request.ultimoDia;
        generation.size = size;
        generation.sha256 = sha256;
        generation.created = QDateTime::currentDateTimeUtc();
        m_context.exports.remember(generation);
        m_lastToken = token;
    } else if (!token.isEmpty()) {
        m_context.exports.remove(token);
    }
    AuditEntry entry;
    entry.event = QStringLiteral("generation");
    entry.company = request.empresa;
    entry.tax = request.imposto;
    entry.registration = request.inscricao;
    entry.firstDay = request.primeiroDia;
    entry.lastDay = request.ultimoDia;
    entry.file = request.nomeArquivo;
    entry.size = ready ? size : -1;
    entry.sha256 = ready ? sha256 : QString();
    entry.outcome = text;
    audit(entry);
    write(ok ? RpcCodec::result(id, text) : RpcCodec::error(id, errorCode, text));
}

void RpcSession::cancel(const QJsonValue &id, const QJsonArray &params)
{
    // A cancel is a notification; one sent with an id still gets its empty answer.
    const QJsonValue target = params.size() == 1 ? params.at(0) : QJsonValue();
    if (m_generation && validId(target) && !target.isNull() && target == m_generation->id &&
        !m_generation->cancelledByClient) {
        m_generation->cancelledByClient = true;
        m_generation->stop = true;
        ServerLog::event(QStringLiteral("cancel GetRegistro by the client peer=") + m_peer);
    }
    send(RpcCodec::result(id, QVariant()));
}

void RpcSession::writeNotification(const QByteArray &notification)
{
    write(notification);
}

void RpcSession::getConnectString(const QJsonValue &id, const QJsonArray &params)
{
    QString error;
    if (!RegistroParams::none(params, AppServerContract::GetConnectString, error)) {
        sendError(id, RpcCodec::InvalidParams, error);
        return;
    }
    // The connection's last generation, while it is neither deleted nor expired; else the export root.
    const std::optional<Generation> last =
        m_lastToken ? m_context.exports.byToken(*m_lastToken) : std::nullopt;
    const FtpAccess &ftp = m_context.ftp;
    const QString path = last ? ftp.path + last->token + u'/' : ftp.path;
    const QString connectString = QStringLiteral("Address=") + ftp.address + QStringLiteral("&Login=") +
                                  ftp.login + QStringLiteral("&Password=") + ftp.password +
                                  QStringLiteral("&Path=") + path;
    QVariantList answer{QVariant(connectString), QVariant(m_context.targetDir)};
    if (last)
        answer << QStringLiteral("Size=%1&Sha256=%2").arg(last->size).arg(last->sha256);
    send(RpcCodec::result(id, answer));
}

void RpcSession::delArquivo(const QJsonValue &id, const QJsonArray &params)
{
    QString error;
    const std::optional<QString> name = RegistroParams::arquivo(params, error);
    if (!name) {
        sendError(id, RpcCodec::InvalidParams, error);
        return;
    }
    const std::optional<Generation> generation = m_context.exports.find(m_user->name, *name);
    AuditEntry entry;
    entry.event = QStringLiteral("download");
    entry.file = *name;
    if (!generation) {
        entry.outcome = QStringLiteral("refused: not generated by this user");
        audit(entry);
        sendError(id, RpcCodec::ServerError,
                  QStringLiteral("O arquivo \"%1\" não foi gerado por este usuário ou já foi apagado.")
                      .arg(cut(*name)));
        return;
    }
    m_context.exports.remove(generation->token);
    if (m_lastToken == generation->token)
        m_lastToken.reset();
    entry.company = generation->company;
    entry.tax = generation->tax;
    entry.registration = generation->registration;
    entry.firstDay = generation->firstDay;
    entry.lastDay = generation->lastDay;
    entry.size = generation->size;
    entry.sha256 = generation->sha256;
    entry.outcome = QStringLiteral("deleted");
    audit(entry);
    send(RpcCodec::result(id, QVariant()));
}

void RpcSession::audit(AuditEntry entry)
{
    entry.time = QDateTime::currentDateTimeUtc();
    if (entry.user.isEmpty() && m_user)
        entry.user = m_user->name;
    entry.peer = m_peer;
    QString error;
    if (!m_context.store.append(entry, error))
        ServerLog::event(QStringLiteral("audit not written: ") + cut(error, LoggedParamsChars));
}

void RpcSession::logCall(const QString &method, const QJsonArray &params)
{
    // No method takes a secret argument but rpc.open; answers (GetConnectString's holds the FTP password)
    // are not logged.
    QString shown;
    if (method == AppServerContract::OpenMethod)
        shown =
            QStringLiteral("[%1]").arg(params.isEmpty() ? QString() : jsonText(cut(params.at(0).toString())));
    else
        shown =
            cut(QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Compact)), LoggedParamsChars);
    ServerLog::event(QStringLiteral("call ") + shownName(method) + u' ' + shown + QStringLiteral(" peer=") +
                     m_peer);
}

void RpcSession::send(const QByteArray &message)
{
    if (!m_notification)
        write(message);
}

void RpcSession::write(const QByteArray &message)
{
    if (m_closing || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    m_socket->write(message);
    if (m_socket->bytesToWrite() > m_context.maxUnsentBytes) {
        // A client that does not read its answers may not make the server hold them without end.
        ServerLog::event(QStringLiteral("refuse %1: %2 bytes of answers unread")
                             .arg(m_peer)
                             .arg(m_socket->bytesToWrite()));
        m_closing = true;
        m_socket->abort();
    }
}

void RpcSession::sendError(const QJsonValue &id, int code, const QString &message)
{
    send(RpcCodec::error(id, code, message));
}

void RpcSession::endWith(const QString &reason, const QString &message)
{
    ServerLog::event(QStringLiteral("refuse ") + m_peer + QStringLiteral(": ") + reason);
    write(RpcCodec::error(QJsonValue::Null, RpcCodec::ServerError, message));
    closeGracefully();
}

void RpcSession::restartIdle()
{
    if (m_opened && !m_generation && !m_closing)
        m_idle.start(m_context.idleTimeoutMs);
}

void RpcSession::closeGracefully()
{
    if (m_closing)
        return;
    m_closing = true;
    m_openDeadline.stop();
    m_idle.stop();
    // A hard close with unread input would reset the connection and could lose the last answer.
    QTimer::singleShot(LingerMs, m_socket, &QTcpSocket::abort);
    shutDownWhenFlushed();
}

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
