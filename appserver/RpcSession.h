#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>

class QTcpSocket;
class QThreadPool;
class RegistroMethods;
class ServerLog;

// What every connection of one server shares.
struct SessionContext
{
    RegistroMethods &methods;
    ServerLog &log;
    QThreadPool &workers; // GetRegistro runs here, off the network thread
    QString connectString;
    QString targetDir;
};

// One client connection: splits the stream into lines, requires rpc.open first, answers each request.
// Deletes itself when the peer is gone.
class RpcSession : public QObject
{
    Q_OBJECT
public:
    // Takes the socket over. With a refusal text the client gets that error and is disconnected.
    RpcSession(QTcpSocket *socket, SessionContext &context, QObject *parent, const QString &refusal = {});
    ~RpcSession() override;

private:
    void readLines();
    void handle(const QJsonObject &message);
    void dispatch(const QString &method, const QJsonValue &id, const QJsonArray &params);
    void open(const QJsonValue &id, const QJsonArray &params);
    void getRegistro(const QJsonValue &id, const QJsonArray &params);
    void getConnectString(const QJsonValue &id, const QJsonArray &params);
    void delArquivo(const QJsonValue &id, const QJsonArray &params);

    void logCall(const QString &method, const QJsonArray &params);
    void send(const QByteArray &message);  // the answer to the request being handled
    void write(const QByteArray &message); // any message, while the connection is usable
    void sendError(const QJsonValue &id, int code, const QString &message);
    // Sends what is queued, then ends the connection without losing that last answer.
    void closeGracefully();
    void shutDownWhenFlushed();

    QTcpSocket *m_socket;
    SessionContext &m_context;
    QString m_peer;
    QByteArray m_buffer;
    bool m_opened = false;
    bool m_closing = false;
    bool m_notification = false; // the request being handled has no id: it gets no answer
};
