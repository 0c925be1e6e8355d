/*
 * Talks to the application server in raw lines, so a test can send what it likes and see what
 * comes back. Waiting methods spin the event loop through spinUntil(), which keeps objects in the
 * same thread working meanwhile. Incoming bytes collect in m_buffer, shared by takeLine(), next()
 * and waitClosed(), and lines are taken from its front.
 */
#include "LineClient.h"

#include "AppServerContract.h"
#include "RpcCodec.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QTimer>

namespace {

// Spins the event loop until done() or the time is up.
template <typename Done> bool spinUntil(Done done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so even a timeout of 0 gets one look.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        // Wakes the loop every 10 ms to test the condition again, which is also about how far a
        // wait can overrun.
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace

bool LineClient::connectTo(quint16 port, int timeoutMs, const QHostAddress &from)
{
    // A null address leaves the choice of source to the system.
    if (!from.isNull() && !m_socket.bind(from))
        return false;
    bool reached = false; // the server may answer and close before the next look at the state
    const QMetaObject::Connection watch =
        QObject::connect(&m_socket, &QTcpSocket::connected, [&] { reached = true; });
    m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    // A refused connection returns to the unconnected state and ends the wait early.
    spinUntil([&] { return reached || m_socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
    // The lambda refers to a local variable, so it must be detached before this method returns.
    QObject::disconnect(watch);
    return reached;
}

void LineClient::send(const QByteArray &bytes)
{
    m_socket.write(bytes);
    m_socket.flush();
}

void LineClient::call(qint64 id, const QString &method, const QJsonArray &params)
{
    const QJsonObject request{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                              {QStringLiteral("id"), id},
                              {QStringLiteral("method"), method},
                              {QStringLiteral("params"), params}};
    send(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
}

// Takes one line without its newline. With "a\nb" buffered it returns "a" and keeps "b" until the
// rest arrives.
std::optional<QByteArray> LineClient::takeLine()
{
    m_buffer += m_socket.readAll();
    const qsizetype end = m_buffer.indexOf('\n');
    if (end < 0)
        return std::nullopt;
    QByteArray line = m_buffer.left(end);
    m_buffer.remove(0, end + 1);
    return line;
}

// Returns the next message that has an id, whatever the id is; the caller compares it. Nothing is
// returned on timeout, on a closed connection or on a line that is not a JSON object.
std::optional<QJsonObject> LineClient::next(int timeoutMs)
{
    std::optional<QJsonObject> answer;
    bool unreadable = false;
    spinUntil(
        [&] {
            while (const std::optional<QByteArray> line = takeLine()) {
                const QJsonDocument document = QJsonDocument::fromJson(*line);
                if (!document.isObject()) {
                    unreadable = true;
                    return true;
                }
                // A message without an id answers no call, so it is set aside and the search goes
                // on.
                if (!document.object().contains(QStringLiteral("id"))) {
                    m_notifications.append(document.object());
                    continue;
                }
                answer = document.object();
                return true;
            }
            // After a close the wait ends once the socket is drained, so answers sent just before
            // it are still found.
            return m_socket.state() != QAbstractSocket::ConnectedState && m_socket.bytesAvailable() == 0;
        },
        timeoutMs);
    if (unreadable)
        return std::nullopt;
    return answer;
}

bool LineClient::open(const QString &user, const QString &password)
{
    call(0, AppServerContract::OpenMethod, {QString(AppServerContract::ServerName), user, password});
    const std::optional<QJsonObject> answer = next();
    // Just a literal true counts; an error reply has no result and gives false.
    return answer && answer->value(QStringLiteral("result")) == true;
}

bool LineClient::waitClosed(int timeoutMs)
{
    return spinUntil(
        [this] {
            // Keeps what arrives before the close, so next() can still return it afterwards.
            m_buffer += m_socket.readAll();
            return m_socket.state() == QAbstractSocket::UnconnectedState;
        },
        timeoutMs);
}
