/*
 * Pulls a PROXY header off a raw socket in steps driven by a read notifier, asking
 * ProxyProtocol::bytesNeeded() before and after each recv() so that the count requested stops at
 * the header's end. A complete header for a client leaves through read() together with the
 * descriptor; the other endings go through finish(), directly or by way of refuse(). A descriptor
 * of -1 means it is no longer owned here, which keeps the destructor from closing it a second
 * time.
 */
#include "ProxyHeaderReader.h"

#include "ServerLog.h"

#include <cerrno>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

ProxyHeaderReader::ProxyHeaderReader(qintptr descriptor, QString peer, int timeoutMs, QObject *parent)
    : QObject(parent), m_descriptor(descriptor), m_peer(std::move(peer)),
      m_notifier(descriptor, QSocketNotifier::Read)
{
    m_bytes.reserve(ProxyProtocol::MaxHeaderBytes);
    connect(&m_notifier, &QSocketNotifier::activated, this, &ProxyHeaderReader::readMore);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this,
            [this, timeoutMs] { refuse(QStringLiteral("no PROXY header within %1 ms").arg(timeoutMs)); });
    m_deadline.start(timeoutMs);
}

ProxyHeaderReader::~ProxyHeaderReader()
{
    if (m_descriptor >= 0)
        ::close(int(m_descriptor));
}

void ProxyHeaderReader::readMore()
{
    QString error;
    const int wanted = ProxyProtocol::bytesNeeded(m_bytes, error);
    if (wanted <= 0) {
        refuse(error);
        return;
    }
    // The buffer covers the largest request: an empty m_bytes asks for 16, and a header announcing
    // 12 address bytes then asks for 12 more.
    char chunk[ProxyProtocol::MaxHeaderBytes];
    const ssize_t got = ::recv(int(m_descriptor), chunk, size_t(wanted), MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    if (got == 0 && m_bytes.isEmpty()) {
        finish(); // the balancer's health check: it connects and goes, which needs no log line
        return;
    }
    if (got <= 0) {
        refuse(QStringLiteral("connection ended inside the PROXY header"));
        return;
    }
    m_bytes.append(chunk, got);
    const int left = ProxyProtocol::bytesNeeded(m_bytes, error);
    if (left < 0) {
        refuse(error);
        return;
    }
    // The notifier stays enabled, so the rest comes through another readMore() under the same
    // deadline.
    if (left > 0)
        return;
    const std::optional<ProxyProtocol::Header> header = ProxyProtocol::parse(m_bytes, error);
    if (!header) {
        refuse(error);
        return;
    }
    if (header->local) {
        finish(); // the balancer's health check, which has nothing to ask
        return;
    }
    m_notifier.setEnabled(false);
    m_deadline.stop();
    const qintptr descriptor = m_descriptor;
    // Cleared before the signal, so that the destructor cannot close a descriptor that now belongs
    // to the receiver.
    m_descriptor = -1;
    emit read(descriptor, *header);
    deleteLater();
}

void ProxyHeaderReader::refuse(const QString &reason)
{
    ServerLog::event(QStringLiteral("refuse ") + m_peer + QStringLiteral(": ") + reason);
    finish();
}

void ProxyHeaderReader::finish()
{
    m_notifier.setEnabled(false);
    m_deadline.stop();
    if (m_descriptor >= 0)
        ::close(int(m_descriptor));
    m_descriptor = -1;
    deleteLater();
}
