#pragma once

#include "ConnectionFailure.h"
#include "InhouseExport.h"
#include "TEvent.h"
#include "TEventHost.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

struct AppServerSettings;
class QJsonObject;
class QJsonValue;
class QSslSocket;
class QTcpSocket;

// The socket connection to the application server (JSON-RPC 2.0, one message per line). Connected set to
// true fires BeforeConnect, opens the socket and opens the server object named by ServerName.
// With ThrowException false a failed connection is not raised: LastError() tells why and Connected()
// stays false. Calls block the handler (a local event loop without user input runs meanwhile) for at
// most the call time-out; while unconnected, after a lost connection, or on a malformed or oversized
// answer they raise ESocketConnectionError; a server error raises it with the server's text.
class INHOUSE_EXPORT TNetConnection : public QObject, public TEventHost
{
    Q_OBJECT
public:
    explicit TNetConnection(QObject *owner = nullptr);
    ~TNetConnection() override;

    QString ServerName;
    QString Host;
    int Port = 211;
    bool ThrowException = true;
    TNotifyEvent BeforeConnect;
    // Progress the server reports for the running call (documents done of total).
    std::function<void(qint64 done, qint64 total)> OnProgress;

    // Time-outs in milliseconds; defaults from the shell's settings ([AppServer] ConnectTimeoutMs,
    // CallTimeoutMs) when set, else 10 s to connect and 10 minutes per call (a register can take minutes).
    int ConnectTimeoutMs;
    int CallTimeoutMs;

    // Who opens the connection; defaults from the shell's settings ([AppServer] User, PasswordFile, a file
    // only its owner may read; a relative PasswordFile or CaFile starts from the settings file's folder).
    // Without a user only the server name is sent, and the server refuses.
    QString User;
    QString PasswordFile;

    // TLS (default on, [AppServer] Tls=false for plain TCP): the server's certificate must be signed by a
    // certificate of CaFile (PEM) for Host, or have the SHA-256 Fingerprint (hex); one of them is needed.
    bool Tls;
    QString CaFile;
    QString Fingerprint;

    bool Connected() const;
    void SetConnected(bool connected);
    QString LastError() const { return m_lastError; }

    // Late-bound call by name with positional arguments (QString, QDate, int, bool, QVariantList).
    // The result: QString, QVariantList, ... or a null QVariant.
    QVariant AppServerCall(const QString &method, const QVariantList &args = {});

    // Asks the server to stop the running call (from a handler that runs while it waits, such as the
    // wait animation's Cancel). The call then waits a short while for the server to confirm, and raises
    // EOperationCancelled; a server that does not confirm in time has its connection closed.
    void CancelCall();

    bool bindEvent(const QByteArray &event, QObject *receiver, const char *handler) override;

signals:
    void connectedChanged(bool connected);

private:
    enum class AnswerKind { Result, Error, Lost, TooLong, Malformed, TimedOut, Cancelled };

    TNetConnection(const AppServerSettings &settings, QObject *owner);

    void open();
    void close();
    QString connectSocket();                  // empty, or why the socket did not connect
    QString configureTls(QSslSocket &socket); // empty, or why TLS cannot be used
    QString openServerObject();               // empty, or why the server refused ServerName or the login
    // Waits (local event loop, no user input) for the answer with this id; others are skipped.
    AnswerKind awaitAnswer(qint64 id, int timeoutMs, QJsonValue &value, QString &message,
                           int *code = nullptr);
    std::optional<AnswerKind> takeAnswer(qint64 id, QJsonValue &value, QString &message, int *code);
    void takeNotification(const QJsonObject &notification, qint64 id);
    // "Sem conexão ...", with the reason the last opening failed on a line of its own.
    QString noConnectionText() const;

    std::unique_ptr<QTcpSocket> m_socket;
    QString m_lastError;
    QString m_certificateRefusal;       // why the server's certificate was refused
    QString m_loginRefusal;             // why the last opening was refused the login; calls raise it
    ConnectionFailure::Facts m_attempt; // what the last opening saw
    QString m_failureLine;              // why it failed, under "Sem conexão" in the calls' error
    qint64 m_nextId = 1;
    QByteArray m_buffer;
    bool m_calling = false;
    qint64 m_callId = 0;
    bool m_cancelRequested = false;
    std::function<void()> m_cancelWake; // ends the running wait's grace period early
};
