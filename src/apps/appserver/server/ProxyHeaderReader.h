#pragma once

#include "ProxyProtocol.h"

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

// Reads the PROXY header of one accepted connection straight from its descriptor, before TLS or
// anything else sees the connection, within a deadline and never past the header's last byte. Owns
// the descriptor until it hands it on with read(); closes it on any failure and after the balancer's
// own health checks (no header, or a LOCAL one), and deletes itself.
class ProxyHeaderReader : public QObject
{
    Q_OBJECT
public:
    ProxyHeaderReader(qintptr descriptor, QString peer, int timeoutMs, QObject *parent);
    ~ProxyHeaderReader() override;
    ProxyHeaderReader(const ProxyHeaderReader &) = delete;
    ProxyHeaderReader &operator=(const ProxyHeaderReader &) = delete;

signals:
    // The descriptor is the receiver's from here on.
    void read(qintptr descriptor, const ProxyProtocol::Header &header);

private:
    void readMore();
    void refuse(const QString &reason);
    void finish();

    qintptr m_descriptor;
    QString m_peer;
    QSocketNotifier m_notifier;
    QTimer m_deadline;
    QByteArray m_bytes;
};
