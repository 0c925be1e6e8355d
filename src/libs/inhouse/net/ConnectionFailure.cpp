/*
 * Turns the facts of a failed connection into one Portuguese sentence for the user. line tests the
 * causes from the most specific to the most general and returns at the first that fits:
 * certificate errors, a TLS mismatch in either direction, a timeout, then the socket error. The
 * order matters because one failure can set several facts at once. When nothing fits, the reason
 * supplied with the facts is used, and an empty string means that there is nothing to say.
 */
#include "ConnectionFailure.h"

#include <algorithm>

namespace {

bool any(const QList<QSslError> &errors, std::initializer_list<QSslError::SslError> kinds)
{
    // True when at least one error is of one of the given kinds; an empty error list gives false.
    return std::any_of(errors.begin(), errors.end(), [&](const QSslError &error) {
        return std::find(kinds.begin(), kinds.end(), error.error()) != kinds.end();
    });
}

} // namespace

QString ConnectionFailure::seconds(int ms)
{
    // 10000 ms gives "10" and 1500 ms gives "1.5": whole seconds carry no decimal, others are
    // rounded to one.
    return ms % 1000 == 0 ? QString::number(ms / 1000) : QString::number(ms / 1000.0, 'f', 1);
}

QString ConnectionFailure::certificateLine(const Facts &facts)
{
    const QString &host = facts.host;
    // With a pinned certificate the mismatch is the cause to report, whatever individual errors
    // accompany it.
    if (facts.pinned)
        return QStringLiteral("O certificado do servidor %1 não é o esperado ([AppServer] Fingerprint).")
            .arg(host);
    const QList<QSslError> &errors = facts.sslErrors;
    // Several errors can arrive together, and the tests below set their priority: dates first,
    // then the issuer, then the host name. A certificate that is both expired and self-signed is
    // reported as expired.
    if (any(errors, {QSslError::CertificateExpired}))
        return QStringLiteral("O certificado do servidor %1 está vencido.").arg(host);
    if (any(errors, {QSslError::CertificateNotYetValid}))
        return QStringLiteral("O certificado do servidor %1 ainda não é válido.").arg(host);
    const bool untrusted =
        any(errors, {QSslError::UnableToGetLocalIssuerCertificate, QSslError::UnableToGetIssuerCertificate,
                     QSslError::SelfSignedCertificate, QSslError::SelfSignedCertificateInChain,
                     QSslError::CertificateUntrusted, QSslError::UnableToVerifyFirstCertificate,
                     QSslError::CertificateSignatureFailed});
    if (untrusted)
        return QStringLiteral(
                   "O certificado do servidor %1 não é confiável: não foi emitido pelas autoridades "
                   "de [AppServer] CaFile.")
            .arg(host);
    if (any(errors, {QSslError::HostNameMismatch}))
        return QStringLiteral("O certificado do servidor não vale para o nome %1 ([AppServer] Host).")
            .arg(host);
    // Catches the remaining kinds, so a certificate failure always gets a sentence.
    return QStringLiteral("O certificado do servidor %1 foi recusado.").arg(host);
}

QString ConnectionFailure::line(const Facts &facts)
{
    const QString where = facts.host + u':' + QString::number(facts.port);
    // Tested before the socket error, since a refused certificate can also surface as a failed
    // handshake, which the next test would blame on a server without TLS.
    if (!facts.sslErrors.isEmpty())
        return certificateLine(facts);
    // TCP worked but the handshake failed or the peer hung up, which is how a server speaking
    // plain text tends to look. A timeout is excluded here and gets its own message below.
    if (facts.tls && facts.tcpConnected && !facts.timedOut &&
        (facts.socketError == QAbstractSocket::SslHandshakeFailedError ||
         facts.socketError == QAbstractSocket::RemoteHostClosedError))
        return QStringLiteral("O servidor %1 não respondeu em TLS: ele pode estar sem TLS, e [AppServer] "
                              "Tls=true o exige.")
            .arg(where);
    // The opposite case: the connection was lost while opening without TLS. It comes before the
    // timeout test, so it wins when both facts are set.
    if (!facts.tls && facts.lostWhileOpening)
        return QStringLiteral(
                   "O servidor %1 não aceitou a conexão sem TLS: ele pode exigir TLS, e [AppServer] "
                   "Tls=false não o usa.")
            .arg(where);
    if (facts.timedOut)
        return QStringLiteral("O servidor %1 não respondeu em %2 s.").arg(where, seconds(facts.timeoutMs));
    switch (facts.socketError) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("O servidor %1 recusou a conexão: nenhum servidor de aplicação atende nessa "
                              "porta.")
            .arg(where);
    case QAbstractSocket::HostNotFoundError:
        // Names the host alone, without the port, because the name lookup is what failed.
        return QStringLiteral("O nome %1 não foi encontrado ([AppServer] Host).").arg(facts.host);
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("O servidor %1 não respondeu em %2 s.").arg(where, seconds(facts.timeoutMs));
    case QAbstractSocket::NetworkError:
        return QStringLiteral("Falha de rede ao conectar a %1.").arg(where);
    // Other socket errors have no sentence of their own and fall through to the supplied reason.
    default:
        break;
    }
    QString reason = facts.reason;
    // The emptiness test guards the access to the first character. "connection reset" becomes
    // "Connection reset." once the full stop is added.
    if (!reason.isEmpty())
        reason[0] = reason[0].toUpper();
    return reason.isEmpty() ? QString() : reason + u'.';
}
