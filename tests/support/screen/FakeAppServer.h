#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QTcpServer>

class QTcpSocket;

// Speaks the application server's protocol on loopback with answers the test chooses: the real server
// never answers "ok", an empty text or a one-element connect string, so these need a stand-in.
class FakeAppServer : public QObject
{
    Q_OBJECT
public:
    FakeAppServer();
    bool listen();
    int port() const { return int(m_server.serverPort()); }

    QJsonValue registroAnswer = QStringLiteral("OK"); // GetRegistro's result
    QString registroError;                            // when set, GetRegistro answers this error instead
    QJsonValue connectAnswer = QJsonArray{QStringLiteral("Address=127.0.0.1:1"), QStringLiteral("/")};

    QList<QJsonArray> registroCalls; // the params of each GetRegistro
    QStringList methods;             // every method called, in order

private:
    void serve(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const QByteArray &line);

    QTcpServer m_server;
};
