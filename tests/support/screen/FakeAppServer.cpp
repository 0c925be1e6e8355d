/*
 * Answers line-based JSON-RPC requests with the values the test put in the public fields, and
 * records what was asked. A new connection goes to serve(), which passes each complete line to
 * answer(), and that writes one reply line. The fields are read at each request, so a test can
 * change them between calls. It all runs on signals, so the event loop of its thread must be
 * running.
 */
#include "FakeAppServer.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

FakeAppServer::FakeAppServer()
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection())
            serve(socket);
    });
}

bool FakeAppServer::listen()
{
    // Port 0 lets the system pick a free port; port() tells which one once this has succeeded.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

void FakeAppServer::serve(QTcpSocket *socket)
{
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        // readyRead announces bytes, not lines: one signal may bring several requests or half of
        // one. Whole lines are answered now, and a partial one stays in the socket's buffer until
        // its newline comes.
        while (socket->canReadLine())
            answer(socket, socket->readLine().trimmed());
    });
}

void FakeAppServer::answer(QTcpSocket *socket, const QByteArray &line)
{
    // A line that is not a JSON object gives an empty request: an empty method name is recorded
    // and the result is null.
    const QJsonObject request = QJsonDocument::fromJson(line).object();
    const QString method = request.value(QLatin1StringView("method")).toString();
    methods << method;
    // The id goes back as it came, number or text, so the client can match the reply to its call.
    QJsonObject reply{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                      {QStringLiteral("id"), request.value(QLatin1StringView("id"))}};
    if (method == QLatin1StringView("GetRegistro")) {
        registroCalls << request.value(QLatin1StringView("params")).toArray();
        if (registroError.isEmpty())
            reply.insert(QStringLiteral("result"), registroAnswer);
        else
            reply.insert(QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), -32000},
                                                              {QStringLiteral("message"), registroError}});
    } else if (method == QLatin1StringView("GetConnectString")) {
        reply.insert(QStringLiteral("result"), connectAnswer);
    } else if (method == QLatin1StringView("rpc.open")) {
        reply.insert(QStringLiteral("result"), true);
    } else {
        reply.insert(QStringLiteral("result"), QJsonValue::Null);
    }
    socket->write(QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n');
}
