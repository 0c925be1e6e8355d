#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>
#include <QTcpServer>

#include <optional>

// Hands out QSslSocket connections that begin their server-side handshake at once; without a
// configuration it hands out plain sockets.
class TlsServer : public QTcpServer
{
    Q_OBJECT
public:
    explicit TlsServer(QObject *parent = nullptr) : QTcpServer(parent) {}

    // The certificate chain (PEM) and the key (PEM, a file only its owner may read); false with error.
    bool useCertificate(const QString &certFile, const QString &keyFile, QString &error);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    std::optional<QSslConfiguration> m_configuration;
};
