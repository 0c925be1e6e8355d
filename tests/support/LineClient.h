#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QTcpSocket>

#include <optional>
#include <utility>

// A raw protocol client for tests: sends lines, reads answers one line at a time. Its waits spin the
// event loop, so it also works against a server in the same thread.
class LineClient
{
public:
    // From the loopback address from when given (127.0.0.2, ...), so that a test has several desks.
    bool connectTo(quint16 port, int timeoutMs = 5000, const QHostAddress &from = {});
    void send(const QByteArray &bytes);
    void call(qint64 id, const QString &method, const QJsonArray &params);
    // The next answer line as an object; nullopt on time-out or when the connection ended first. The
    // server's notifications (lines without an id, such as progress) are kept aside, not returned.
    std::optional<QJsonObject> next(int timeoutMs = 5000);
    // The notifications next() set aside, oldest first; taking them empties the list.
    QList<QJsonObject> takeNotifications() { return std::exchange(m_notifications, {}); }
    // Opens the server object as that user; true when the server answered true.
    bool open(const QString &user, const QString &password);
    // True when the server ended the connection within the time.
    bool waitClosed(int timeoutMs = 5000);
    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

private:
    std::optional<QByteArray> takeLine();

    QTcpSocket m_socket;
    QByteArray m_buffer;
    QList<QJsonObject> m_notifications;
};
