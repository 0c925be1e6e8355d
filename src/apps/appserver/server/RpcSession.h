#pragma once

#include "RpcCodec.h"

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

class ExportFolders;
class LoginThrottle;
class QTcpSocket;
class QThreadPool;
class RegistroMethods;
struct Generation;
struct GenerationState;
struct RegistroRequest;

// The FTP account handed to clients, and where the exports are under its root.
struct FtpAccess
{
    QString address;
    QString login;
    QString password; // never logged
    QString path;     // the export root on the FTP server, with its separator
};

// What every connection of one server shares. Everything here but the worker pools is used from the
// network thread only.
struct SessionContext
{
    RegistroMethods &methods;
    QThreadPool &workers;     // GetRegistro runs here, off the network thread
    QThreadPool &authWorkers; // password checks (slow by design) run here
    ServerStore &store;
    LoginThrottle &throttle;
    ExportFolders &exports;
    FtpAccess ftp;
    QString targetDir;
    int openTimeoutMs = 10000;
    int idleTimeoutMs = 300000;
    qint64 maxUnsentBytes = 4 << 20;
};

// One client connection: splits the stream into lines, requires a proven rpc.open first, answers each
// request. Deletes itself when the peer is gone; a generation still running for it is cancelled.
class RpcSession : public QObject
{
    Q_OBJECT
public:
    // Takes the socket over. With a refusal text the client gets that error and is disconnected.
    RpcSession(QTcpSocket *socket, SessionContext &context, QObject *parent, const QString &refusal = {});
    ~RpcSession() override;

    QString peerAddress() const { return m_address; }
    // A message of the server's own (progress of the running generation), while the connection is usable.
    void writeNotification(const QByteArray &notification);

private:
    void readLines();
    void handle(const QJsonObject &message);
    void dispatch(const QString &method, const QJsonValue &id, const QJsonArray &params);
    void open(const QJsonValue &id, const QJsonArray &params);
    void checkPassword(const QJsonValue &id, const QString &user, const QString &password);
    void loginChecked(const QJsonValue &id, const std::optional<UserRecord> &user, bool passwordOk);
    void refuseLogin(const QJsonValue &id, const QString &user);
    void getRegistro(const QJsonValue &id, const QJsonArray &params);
    void generationDone(const QJsonValue &id, const RegistroRequest &request, const QString &token, bool ok,
                        const QString &text, qint64 size, const QString &sha256,
                        int errorCode = RpcCodec::ServerError);
    void getConnectString(const QJsonValue &id, const QJsonArray &params);
    void delArquivo(const QJsonValue &id, const QJsonArray &params);
    void cancel(const QJsonValue &id, const QJsonArray &params);

    void audit(AuditEntry entry);
    void logCall(const QString &method, const QJsonArray &params);
    void send(const QByteArray &message);  // the answer to the request being handled
    void write(const QByteArray &message); // any message, while the connection is usable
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
    bool m_opened = false;
    bool m_checking = false; // a password check runs or a refusal waits
    bool m_closing = false;
    bool m_notification = false; // the request being handled has no id: it gets no answer
    std::optional<UserRecord> m_user;
    std::shared_ptr<GenerationState> m_generation; // the one running, if any
    std::optional<QString> m_lastToken;            // the folder of this connection's last generation
};
