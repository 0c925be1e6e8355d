#include "TlsServer.h"

#include "SecretFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSslSocket>

bool TlsServer::useCertificate(const QString &certFile, const QString &keyFile, QString &error)
{
    if (!QSslSocket::supportsSsl()) {
        error = QStringLiteral("[Server] Tls=true but this Qt has no TLS backend");
        return false;
    }
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certFile, QSsl::Pem);
    if (chain.isEmpty() || chain.constFirst().isNull()) {
        error = QStringLiteral("[Server] CertFile %1 holds no PEM certificate").arg(certFile);
        return false;
    }
    const QFileInfo keyInfo(keyFile);
    if (!keyInfo.isFile()) {
        error = QStringLiteral("[Server] KeyFile %1 does not exist").arg(keyFile);
        return false;
    }
    if (SecretFile::openToOthers(keyInfo)) {
        error = QStringLiteral("[Server] KeyFile %1 is accessible by group or others; run: chmod 600 %1")
                    .arg(keyFile);
        return false;
    }
    QFile file(keyFile);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("[Server] KeyFile %1 cannot be read").arg(keyFile);
        return false;
    }
    const QByteArray pem = file.read(qint64{64} * 1024);
    QSslKey key(pem, QSsl::Ec, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(pem, QSsl::Rsa, QSsl::Pem);
    if (key.isNull()) {
        error = QStringLiteral("[Server] KeyFile %1 holds no PEM EC or RSA private key").arg(keyFile);
        return false;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // clients prove themselves by password
    m_configuration = configuration;
    return true;
}

void TlsServer::incomingConnection(qintptr descriptor)
{
    if (!m_configuration) {
        QTcpServer::incomingConnection(descriptor);
        return;
    }
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setSslConfiguration(*m_configuration);
    socket->startServerEncryption();
    addPendingConnection(socket);
}
