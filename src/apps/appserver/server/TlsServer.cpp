/*
 * Turns accepted descriptors into pending connections, plain or TLS, depending on whether a
 * certificate was configured. A peer on the trusted list goes first to a ProxyHeaderReader, and
 * its socket is made when the header arrives; other peers get theirs at once. Both paths meet in
 * hand(), which builds the socket, starts the handshake if there is a configuration, and queues
 * it. Certificate and proxy settings affect the sockets made after they are set, so they belong
 * before listening starts.
 */
#include "TlsServer.h"

#include "SecretFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSslCipher>
#include <QSslSocket>
#include <QTcpSocket>

#include "ClientSocket.h"
#include "ProxyHeaderReader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace {

// TLS 1.3's suites, and on TLS 1.2 only ECDHE with an AEAD cipher: no static RSA key exchange (no forward
// secrecy), no CBC.
QList<QSslCipher> forwardSecretAeadCiphers()
{
    // Keeps the library's own order of preference. For example, ECDHE-RSA-AES128-GCM-SHA256
    // reports key exchange ECDH and encryption AESGCM(128) and stays, while AES128-GCM-SHA256
    // exchanges keys by RSA and is dropped. TLS 1.3 suites are taken by protocol alone, since
    // their names do not fix a key exchange.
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

// A socket of this server's for an accepted descriptor, seen as coming from the desk the PROXY header
// names; null (the descriptor closed) when the socket cannot take it.
template <typename Socket>
ClientSocket<Socket> *adopt(QObject *parent, qintptr descriptor, const ProxyProtocol::Header *header)
{
    // The parent owns the socket from here. If setSocketDescriptor fails, the socket has not taken
    // over the descriptor, so deleting it does not close the connection and the descriptor is
    // closed separately.
    auto *socket = new ClientSocket<Socket>(parent);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(int(descriptor));
        return nullptr;
    }
    if (header)
        socket->setClient(header->source, header->sourcePort);
    return socket;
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
    // The file may hold several certificates. The server's own must come first, followed by its
    // intermediates, because the list is presented to clients in this order.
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
    // Reads at most 64 KiB, so a wrong path to a huge file does not fill memory. QSslKey must be
    // told the algorithm and is null on a mismatch, hence EC and then RSA; a key with a passphrase
    // is null both times, as none is given.
    const QByteArray pem = file.read(qint64{64} * 1024);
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
    // Assigned only after every check has passed: a failure above leaves the previous
    // configuration, or none, in place, and encrypted() answers accordingly.
    m_configuration = configuration;
    return true;
}

void TlsServer::trustProxies(TrustedProxies proxies, int timeoutMs)
{
    // Replaces the whole list; an empty one turns PROXY headers off for new connections.
    m_proxies = std::move(proxies);
    m_proxyTimeoutMs = timeoutMs;
}

void TlsServer::incomingConnection(qintptr descriptor)
{
    if (!m_proxies.isEmpty()) {
        // No socket object exists yet, so the peer is asked of the system directly.
        // sockaddr_storage has room for both IPv4 and IPv6, and the port comes in network byte
        // order. If getpeername fails, the peer stays null, matches no subnet and is handled as a
        // direct connection.
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        QHostAddress peer;
        quint16 port = 0;
        if (::getpeername(int(descriptor), reinterpret_cast<sockaddr *>(&address), &length) == 0) {
            peer = QHostAddress(reinterpret_cast<const sockaddr *>(&address));
            port = address.ss_family == AF_INET6
                       ? ntohs(reinterpret_cast<sockaddr_in6 *>(&address)->sin6_port)
                       : ntohs(reinterpret_cast<sockaddr_in *>(&address)->sin_port);
        }
        if (m_proxies.contains(peer)) {
            auto *reader = new ProxyHeaderReader(descriptor, peer.toString() + u':' + QString::number(port),
                                                 m_proxyTimeoutMs, this);
            // QTcpServer emits newConnection as soon as incomingConnection returns, when this
            // socket is not yet queued. A slot on that signal must therefore expect
            // nextPendingConnection() to return null, and it is signalled again once the socket is
            // there.
            connect(reader, &ProxyHeaderReader::read, this,
                    [this](qintptr handed, const ProxyProtocol::Header &header) {
                        hand(handed, &header);
                        emit newConnection(); // the listener's own signal came before the header
                    });
            return;
        }
    }
    hand(descriptor, nullptr);
}

void TlsServer::hand(qintptr descriptor, const ProxyProtocol::Header *header)
{
    if (!m_configuration) {
        if (auto *socket = adopt<QTcpSocket>(this, descriptor, header))
            addPendingConnection(socket);
        return;
    }
    auto *socket = adopt<QSslSocket>(this, descriptor, header);
    if (!socket)
        return;
    // The configuration must be in place before the handshake starts, or the socket would have no
    // certificate to present. startServerEncryption only begins the handshake, so the socket is
    // queued before it is encrypted.
    socket->setSslConfiguration(*m_configuration);
    socket->startServerEncryption();
    addPendingConnection(socket);
}
