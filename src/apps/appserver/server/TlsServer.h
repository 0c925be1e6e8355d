#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>
#include <QTcpServer>

#include "ProxyProtocol.h"
#include "TrustedProxies.h"

#include <optional>

// Hands out QSslSocket connections that begin their server-side handshake at once; without a
// configuration it hands out plain sockets. A connection from a trusted balancer first gives its PROXY
// header, and its socket then names the client the header names.
class TlsServer : public QTcpServer
{
    Q_OBJECT
public:
    explicit TlsServer(QObject *parent = nullptr) : QTcpServer(parent) {}

    // The certificate chain (PEM) and the key (PEM, a file only its owner may read); false with error.
    bool useCertificate(const QString &certFile, const QString &keyFile, QString &error);
    bool encrypted() const { return m_configuration.has_value(); }
    // Connections from these addresses must begin with a PROXY header within timeoutMs.
    void trustProxies(TrustedProxies proxies, int timeoutMs);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void hand(qintptr descriptor, const ProxyProtocol::Header *header);

    std::optional<QSslConfiguration> m_configuration;
    TrustedProxies m_proxies;
    int m_proxyTimeoutMs = 10000;
};
