#include "TlsServer.h"

#include "SecretFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSslCipher>
#include <QSslSocket>

namespace {

// TLS 1.3's suites, and on TLS 1.2 only ECDHE with an AEAD cipher: no static RSA key exchange (no forward
// secrecy), no CBC.
QList<QSslCipher> forwardSecretAeadCiphers()
{
    QList<QSslCipher> chosen;
    for (const QSslCipher &cipher : QSslConfiguration::supportedCiphers()) {
        const QString encryption = cipher.encryptionMethod().toUpper();
        const bool aead = encryption.startsWith(QStringLiteral("AESGCM")) ||
                          encryption.startsWith(QStringLiteral("CHACHA20"));
        const bool tls13 = cipher.protocol() == QSsl::TlsV1_3;
        const bool ecdhe = cipher.keyExchangeMethod().startsWith(QStringLiteral("ECDH"));
        if (tls13 || (ecdhe && aead && cipher.protocol() == QSsl::TlsV1_2))
            chosen.append(cipher);
    }
    return chosen;
}

} // namespace

bool TlsServer::useCertificate(const QString &certFile, const QString &keyFile, QString &error)
{
    if (!QSslSocket::supportsSsl()) {
        error = QStringLiteral("[Server] Tls=true, mas este Qt não tem suporte a TLS (instale o pacote "
                               "libqt6network6 com o backend OpenSSL)");
        return false;
    }
    const QFileInfo certInfo(certFile);
    if (!certInfo.isFile()) {
        error = QStringLiteral("[Server] CertFile %1 não existe").arg(certFile);
        return false;
    }
    if (!certInfo.isReadable()) {
        error = QStringLiteral("[Server] CertFile %1 não pode ser lido por este usuário").arg(certFile);
        return false;
    }
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certFile, QSsl::Pem);
    if (chain.isEmpty() || chain.constFirst().isNull()) {
        error = QStringLiteral("[Server] CertFile %1 não contém um certificado PEM").arg(certFile);
        return false;
    }
    const QFileInfo keyInfo(keyFile);
    if (!keyInfo.isFile()) {
        error = QStringLiteral("[Server] KeyFile %1 não existe").arg(keyFile);
        return false;
    }
    if (SecretFile::openToOthers(keyInfo)) {
        error =
            QStringLiteral("[Server] KeyFile %1 pode ser acessado pelo grupo ou por outros usuários; rode: "
                           "chmod 600 %1")
                .arg(keyFile);
        return false;
    }
    QFile file(keyFile);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("[Server] KeyFile %1 não pode ser lido por este usuário").arg(keyFile);
        return false;
    }
    const QByteArray pem = file.read(64 * 1024);
    QSslKey key(pem, QSsl::Ec, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(pem, QSsl::Rsa, QSsl::Pem);
    if (key.isNull()) {
        error = QStringLiteral("[Server] KeyFile %1 não contém uma chave privada PEM (EC ou RSA) sem senha")
                    .arg(keyFile);
        return false;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setCiphers(forwardSecretAeadCiphers());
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
