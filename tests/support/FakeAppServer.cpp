/*
 * Answers JSON-RPC requests on loopback, one line each, and records what was asked. Each new
 * connection goes to serve(), which hands complete lines to answer(); there the mode picks the
 * reply, and scripted() supplies the one built from the public answer fields. Those fields are
 * read at the time of the call, so a test can change them between calls. It all runs on signals,
 * so the event loop of the object's thread must be spinning.
 */
#include "FakeAppServer.h"

#include "AppServerContract.h"
#include "RpcCodec.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

namespace {

// Compact JSON escapes line breaks inside strings, so the newline added here is the only one and
// ends the message.
QByteArray reply(const QJsonValue &id, const QString &key, const QJsonValue &value)
{
    const QJsonObject message{
        {QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), id}, {key, value}};
    return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray result(const QJsonValue &id, const QJsonValue &value)
{
    return reply(id, QStringLiteral("result"), value);
}

} // namespace

FakeAppServer::FakeAppServer(Mode mode) : m_mode(mode)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied.
        while (QTcpSocket *socket = m_server.nextPendingConnection())
            serve(socket);
    });
}

bool FakeAppServer::listen()
{
    // Port 0 lets the system pick a free one, which port() then reports.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

void FakeAppServer::serve(QTcpSocket *socket)
{
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        // An incomplete line stays in the socket until its newline arrives, and several lines in
        // one packet are handled in turn.
        while (socket->canReadLine()) {
            if (!answer(socket, socket->readLine().trimmed()))
                return;
        }
    });
}

bool FakeAppServer::answer(QTcpSocket *socket, const QByteArray &line)
{
    // A line that is not a JSON object yields an empty method name, which is recorded and answered
    // like any other call.
    const QJsonObject request = QJsonDocument::fromJson(line).object();
    const QString method = request.value(QLatin1StringView("method")).toString();
    const QJsonValue id = request.value(QLatin1StringView("id"));
    const QJsonArray params = request.value(QLatin1StringView("params")).toArray();
    methods << method;
    // Handled ahead of the mode switch, so the other modes let a client log in and misbehave from
    // the next call on.
    if (method == AppServerContract::OpenMethod) {
        if (m_mode != Mode::SilentOpen)
            socket->write(result(id, true));
        return true;
    }
    switch (m_mode) {
    case Mode::Scripted:
        socket->write(scripted(id, method, params));
        break;
    case Mode::Echo:
        socket->write(result(id, params));
        break;
    case Mode::Malformed:
        socket->write("isto não é JSON\n");
        break;
    case Mode::Oversized:
        // Exceeds the limit by 10 bytes and carries no newline, so the reader has to give up on
        // length alone.
        socket->write(QByteArray(RpcCodec::MaxMessageBytes + 10, 'x'));
        break;
    case Mode::OtherIdsFirst:
        // For a request with id 7 the client sees id 107, then a text id, and then its own answer.
        socket->write(result(QJsonValue(id.toInteger() + 100), QStringLiteral("atrasada")));
        socket->write(result(QStringLiteral("outra"), QStringLiteral("outra")));
        socket->write(result(id, params));
        break;
    case Mode::Closes:
        socket->close();
        return false;
    case Mode::Silent:
    case Mode::SilentOpen:
        break;
    }
    return true;
}

QByteArray FakeAppServer::scripted(const QJsonValue &id, const QString &method, const QJsonArray &params)
{
    if (method == AppServerContract::GetRegistro) {
        // Recorded before the error is considered, so refused calls count too.
        registroCalls << params;
        if (!registroError.isEmpty())
            return reply(id, QStringLiteral("error"),
                         QJsonObject{{QStringLiteral("code"), RpcCodec::ServerError},
                                     {QStringLiteral("message"), registroError}});
        return result(id, registroAnswer);
    }
    if (method == AppServerContract::GetConnectString)
        return result(id, connectAnswer);
    return result(id, QJsonValue::Null);
}
