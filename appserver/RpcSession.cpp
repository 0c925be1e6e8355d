#include "RpcSession.h"

#include "AppServerContract.h"
#include "RegistroMethods.h"
#include "RegistroParams.h"
#include "RpcCodec.h"
#include "ServerLog.h"

#include <QElapsedTimer>

#include <QFutureWatcher>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrentRun>

#include <algorithm>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace {

constexpr int LingerMs = 5000;
constexpr qsizetype LoggedParamsChars = 300;

struct Outcome
{
    bool ok = false;
    QString text; // the answer, or the failure
};

// Closes only the sending direction: the client sees the end of the answers, while its remaining
// input can still be read and thrown away.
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

} // namespace

RpcSession::RpcSession(QTcpSocket *socket, SessionContext &context, QObject *parent, const QString &refusal)
    : QObject(parent), m_socket(socket), m_context(context)
{
    m_socket->setParent(this);
    m_peer = m_socket->peerAddress().toString() + u':' + QString::number(m_socket->peerPort());
    connect(m_socket, &QTcpSocket::readyRead, this, &RpcSession::readLines);
    connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
        if (m_closing)
            shutDownWhenFlushed();
    });
    m_context.log.write(QStringLiteral("connect ") + m_peer);
    if (!refusal.isEmpty()) {
        m_context.log.write(QStringLiteral("refuse ") + m_peer + QStringLiteral(": ") + refusal);
        sendError(QJsonValue::Null, RpcCodec::ServerError, refusal);
        closeGracefully();
    }
}

RpcSession::~RpcSession()
{
    m_context.log.write(QStringLiteral("disconnect ") + m_peer);
}

void RpcSession::readLines()
{
    m_buffer += m_socket->readAll();
    if (m_closing) {
        m_buffer.clear();
        return;
    }
    bool tooLong = false;
    while (const std::optional<QByteArray> line = RpcCodec::takeLine(m_buffer, tooLong)) {
        m_notification = false;
        if (line->trimmed().isEmpty())
            continue;
        int code = 0;
        QString message;
        const std::optional<QJsonObject> object = RpcCodec::parse(*line, code, message);
        if (object)
            handle(*object);
        else
            sendError(QJsonValue::Null, code, message);
        if (m_closing)
            return;
    }
    if (tooLong) {
        m_notification = false;
        m_context.log.write(QStringLiteral("oversized message from ") + m_peer);
        sendError(QJsonValue::Null, RpcCodec::InvalidRequest,
                  QStringLiteral("Mensagem acima do limite de %1 bytes; conexão encerrada.")
                      .arg(RpcCodec::MaxMessageBytes));
        m_buffer.clear();
        closeGracefully();
    }
}

void RpcSession::handle(const QJsonObject &message)
{
    // A missing id makes the message a notification, but an id of null does not and is answered
    // with null. An id of another kind, such as a list, is refused, also with null as the reply's
    // id.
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
    // toArray gives an empty list for absent params, so leaving them out equals sending none.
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
    else
        sendError(id, RpcCodec::MethodNotFound, QStringLiteral("Método desconhecido: %1.").arg(method));
}

void RpcSession::open(const QJsonValue &id, const QJsonArray &params)
{
    if (params.size() == 1 && params.at(0).toString() == AppServerContract::ServerName) {
        m_opened = true;
        send(RpcCodec::result(id, true));
        return;
    }
    const QString name = params.isEmpty() ? QString() : params.at(0).toString();
    m_notification = false; // a refused open is always answered
    sendError(id, RpcCodec::InvalidParams, QStringLiteral("Servidor desconhecido: \"%1\".").arg(name));
    closeGracefully();
}

void RpcSession::getRegistro(const QJsonValue &id, const QJsonArray &params)
{
    QString error;
    const std::optional<RegistroRequest> request = RegistroParams::registro(params, error);
    if (!request) {
        sendError(id, RpcCodec::InvalidParams, error);
        return;
    }
    const bool notification = m_notification;
    auto *watcher = new QFutureWatcher<Outcome>(this);
    QElapsedTimer clock;
    clock.start();
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, id, notification, clock] {
        const Outcome outcome = watcher->result();
        watcher->deleteLater();
        m_context.log.write(
            QStringLiteral("done %1 %2 %3 ms peer=%4")
                .arg(AppServerContract::GetRegistro,
                     outcome.ok ? QStringLiteral("answer") : QStringLiteral("failed"))
                .arg(clock.elapsed())
                .arg(m_peer) +
            QStringLiteral(" ") +
            QString::fromUtf8(QJsonDocument(QJsonArray{outcome.text}).toJson(QJsonDocument::Compact)));
        if (notification)
            return;
        write(outcome.ok ? RpcCodec::result(id, outcome.text)
                         : RpcCodec::error(id, RpcCodec::ServerError, outcome.text));
    });
    RegistroMethods &methods = m_context.methods;
    watcher->setFuture(QtConcurrent::run(&m_context.workers, [&methods, request = *request] {
        try {
            return Outcome{true, methods.GetRegistro(request)};
        } catch (const std::exception &failure) {
            return Outcome{
                false,
                QStringLiteral("Falha ao gerar o registro: %1").arg(QString::fromUtf8(failure.what()))};
        } catch (...) {
            return Outcome{false, QStringLiteral("Falha ao gerar o registro.")};
        }
    }));
}

void RpcSession::getConnectString(const QJsonValue &id, const QJsonArray &params)
{
    QString error;
    if (!RegistroParams::none(params, AppServerContract::GetConnectString, error)) {
        sendError(id, RpcCodec::InvalidParams, error);
        return;
    }
    send(RpcCodec::result(id, QVariantList{m_context.connectString, m_context.targetDir}));
}

void RpcSession::delArquivo(const QJsonValue &id, const QJsonArray &params)
{
    QString error;
    const std::optional<QString> name = RegistroParams::arquivo(params, error);
    if (!name) {
        sendError(id, RpcCodec::InvalidParams, error);
        return;
    }
    bool deleted = false;
    try {
        deleted = m_context.methods.DelArquivo(*name, error);
    } catch (const std::exception &failure) {
        error = QString::fromUtf8(failure.what());
    }
    if (!deleted) {
        if (error.isEmpty())
            error = QStringLiteral("Não foi possível apagar o arquivo \"%1\".").arg(*name);
        sendError(id, RpcCodec::ServerError, error);
        return;
    }
    send(RpcCodec::result(id, QVariant()));
}

void RpcSession::logCall(const QString &method, const QJsonArray &params)
{
    // No method takes a secret argument; answers (GetConnectString's holds the FTP password) are not logged.
    QString shown = QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Compact));
    if (shown.size() > LoggedParamsChars)
        shown = shown.left(LoggedParamsChars) + QStringLiteral("...");
    const QString name = QString::fromUtf8(QJsonDocument(QJsonArray{method}).toJson(QJsonDocument::Compact));
    const bool plain = !method.isEmpty() && method.size() <= 64 &&
                       std::all_of(method.begin(), method.end(),
                                   [](QChar c) { return c.isLetterOrNumber() || c == u'.' || c == u'_'; });
    m_context.log.write(QStringLiteral("call ") + (plain ? method : name) + u' ' + shown +
                        QStringLiteral(" peer=") + m_peer);
}

void RpcSession::send(const QByteArray &message)
{
    // Notifications get no answer, not even an error. Callers that must be heard clear
    // m_notification first or use write.
    if (!m_notification)
        write(message);
}

void RpcSession::write(const QByteArray &message)
{
    if (!m_closing && m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->write(message);
}

void RpcSession::sendError(const QJsonValue &id, int code, const QString &message)
{
    send(RpcCodec::error(id, code, message));
}

void RpcSession::closeGracefully()
{
    if (m_closing)
        return;
    m_closing = true;
    // A hard close with unread input would reset the connection and could lose the last answer.
    QTimer::singleShot(LingerMs, m_socket, &QTcpSocket::abort);
    shutDownWhenFlushed();
}

void RpcSession::shutDownWhenFlushed()
{
    if (m_socket->bytesToWrite() > 0 || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    shutdownWrite(m_socket->socketDescriptor());
}
