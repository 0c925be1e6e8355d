#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;

// Speaks the application server's protocol on loopback, one line a message, with answers the test
// chooses: the real server never answers "ok", an empty text or a one-element connect string, never
// stays silent, and never answers garbage, oversized lines or other ids, so these need a stand-in.
// rpc.open is answered true (unless the mode is SilentOpen); every other call as the mode says.
class FakeAppServer : public QObject
{
    Q_OBJECT
public:
    enum class Mode {
        Scripted,      // GetRegistro and GetConnectString as the fields below say; other methods null
        Echo,          // the call's own params
        Silent,        // no answer
        SilentOpen,    // not even to rpc.open
        Malformed,     // a line that is no JSON
        Oversized,     // a line longer than a message may be
        OtherIdsFirst, // answers to other ids first, then the params
        Closes,        // closes the connection
    };

    explicit FakeAppServer(Mode mode = Mode::Scripted);
    bool listen();
    quint16 port() const { return m_server.serverPort(); }

    QJsonValue registroAnswer = QStringLiteral("OK"); // GetRegistro's result
    QString registroError;                            // when set, GetRegistro answers this error instead
    QJsonValue connectAnswer = QJsonArray{QStringLiteral("Address=127.0.0.1:1"), QStringLiteral("/")};

    QList<QJsonArray> registroCalls; // the params of each GetRegistro
    QStringList methods;             // every method called, in order

private:
    void serve(QTcpSocket *socket);
    // false when the connection is closed
    bool answer(QTcpSocket *socket, const QByteArray &line);
    QByteArray scripted(const QJsonValue &id, const QString &method, const QJsonArray &params);

    Mode m_mode;
    QTcpServer m_server;
};
