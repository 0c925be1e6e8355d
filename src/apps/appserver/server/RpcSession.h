#pragma once

#include "ServerStore.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

class QTcpSocket;
class SessionCalls;
struct SessionContext;

// One client connection: splits the stream into lines, requires a proven rpc.open first, then hands each
// request to its calls. Ends connections that hold the server (no open in time, idle, answers unread).
// Deletes itself when the peer is gone.
class RpcSession : public QObject
{
    Q_OBJECT
public:
    // Takes the socket over. With a refusal text the client gets that error and is disconnected.
    RpcSession(QTcpSocket *socket, SessionContext &context, QObject *parent, const QString &refusal = {});
    ~RpcSession() override;

    // The answer to the request being handled: dropped when that request was a notification.
    void answer(const QByteArray &message);
    // Any message, while the connection is usable.
    void write(const QByteArray &message);
    // While a call runs the connection is not idle.
    void setBusy(bool busy);
    // Ends a connection that has not logged in at once, without an answer.
    void drop(const QString &reason);
    bool loggedIn() const { return m_calls != nullptr; }

signals:
    void loginSucceeded();

private:
    void readLines();
    void handle(const QJsonObject &message);
    void dispatch(const QString &method, const QJsonValue &id, const QJsonArray &params);
    void open(const QJsonValue &id, const QJsonArray &params);
    void checkPassword(const QJsonValue &id, const QString &user, const QString &password);
    void loginChecked(const QJsonValue &id, const std::optional<UserRecord> &user, bool passwordOk);
    // checked: the pipeline counted the failure already.
    void refuseLogin(const QJsonValue &id, const QString &user, bool checked);
    void refuseAtOnce(const QJsonValue &id, const QString &user);
    // An event of the server's; before login, only the connection's one line (see PreLoginLog).
    void logEvent(const QString &line);
    bool encrypting() const; // TLS not finished yet

    void logCall(const QString &method, const QJsonArray &params);
    void sendError(const QJsonValue &id, int code, const QString &message);
    void endWith(const QString &reason, const QString &message); // logs, answers with id null, closes
    void restartIdle();
    // Sends what is queued, then ends the connection without losing that last answer.
    void closeGracefully();
    void shutDownWhenFlushed();

    QTcpSocket *m_socket;
    SessionContext &m_context;
    QString m_peer;    // address:port
    QString m_address; // address only
    QByteArray m_buffer;
    QTimer m_openDeadline;
    QTimer m_idle;
    QTimer m_handshake;
    bool m_checking = false; // a password check runs or a refusal waits
    bool m_closing = false;
    bool m_busy = false;
    bool m_notification = false;      // the request being handled has no id: it gets no answer
    bool m_loggedBeforeLogin = false; // the one line of a connection that has not logged in
    QString m_firstCall;              // what it sent first, for that line
    QString m_openCall;               // logged once the login succeeds
    int m_callsBeforeLogin = 0;
    std::unique_ptr<SessionCalls> m_calls; // once logged in
};
