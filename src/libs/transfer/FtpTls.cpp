/*
 * Sets a curl handle up for plain FTP, a pinned certificate or a check against authorities, with
 * callbacks that carry this object's address. During the transfer onReply keeps the server's
 * latest reply line, and with a pin onSslContext puts verifyPinned in place of OpenSSL's own
 * check, which records a refusal. describe reads those records, so configure must run before the
 * transfer and describe after it, on the same object, which has to stay in place throughout.
 */
#include "FtpTls.h"

#include "TransferLog.h"

#include <QFile>

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace {

constexpr qsizetype MaxReplyBytes = 512;

// Lower-casing makes the match ignore case; "530 Non-anonymous sessions must use encryption." is
// caught by "encrypt".
bool mentionsTls(const QByteArray &reply)
{
    const QByteArray text = reply.toLower();
    return text.contains("tls") || text.contains("ssl") || text.contains("encrypt");
}

} // namespace

// fromHex skips characters that are not hex digits, so "AB:CD" and "abcd" give the same two bytes.
// The settings are held by reference and must outlive this object.
FtpTls::FtpTls(const FtpSettings &settings)
    : m_settings(settings), m_pin(QByteArray::fromHex(settings.fingerprint.toLatin1()))
{
}

bool FtpTls::configure(CURL *curl)
{
    bool ok = true;
    const auto set = [&](CURLoption option, auto value) {
        ok = ok && curl_easy_setopt(curl, option, value) == CURLE_OK;
    };
    set(CURLOPT_HEADERFUNCTION, &FtpTls::onReply);
    set(CURLOPT_HEADERDATA, static_cast<void *>(this));
    // The reply hook is set before this return because describe consults the last reply in exactly
    // this mode.
    if (!m_settings.requireTls) {
        set(CURLOPT_USE_SSL, long(CURLUSESSL_NONE));
        return ok;
    }
    set(CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    set(CURLOPT_FTPSSLAUTH, long(CURLFTPAUTH_TLS));
    set(CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    // A pin takes precedence over CaFile: this branch returns before CaFile is looked at.
    if (!m_pin.isEmpty()) {
        // The pinned certificate is the whole trust: no authority, no name.
        set(CURLOPT_SSL_VERIFYPEER, 0L);
        set(CURLOPT_SSL_VERIFYHOST, 0L);
        set(CURLOPT_SSL_CTX_FUNCTION, &FtpTls::onSslContext);
        set(CURLOPT_SSL_CTX_DATA, static_cast<void *>(this));
        return ok;
    }
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    // Clearing the CA path as well keeps a default directory of authorities from being trusted
    // beside the file.
    if (!m_settings.caFile.isEmpty()) {
        const QByteArray file = QFile::encodeName(m_settings.caFile);
        set(CURLOPT_CAINFO, file.constData()); // libcurl copies it
        set(CURLOPT_CAPATH, static_cast<char *>(nullptr));
    }
    return ok;
}

int FtpTls::onSslContext(CURL *, void *sslContext, void *self)
{
    auto *context = static_cast<SSL_CTX *>(sslContext);
    // libcurl set "verify none" for an unverified peer; the pin's check must still decide.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    // This callback replaces OpenSSL's whole chain check, and self comes back as its second
    // argument. The lambda only adapts the types to the header's void pointers.
    SSL_CTX_set_cert_verify_callback(
        context, [](X509_STORE_CTX *store, void *tls) { return FtpTls::verifyPinned(store, tls); }, self);
    return CURLE_OK;
}

int FtpTls::verifyPinned(void *storeContext, void *self)
{
    auto *store = static_cast<X509_STORE_CTX *>(storeContext);
    auto *tls = static_cast<FtpTls *>(self);
    // The certificate is borrowed from the store and must not be freed. The digest covers all of
    // it, so a renewed certificate is refused even if it keeps its key.
    X509 *certificate = X509_STORE_CTX_get0_cert(store);
    unsigned char digest[EVP_MAX_MD_SIZE] = {};
    unsigned int length = 0;
    if (certificate && X509_digest(certificate, EVP_sha256(), digest, &length) == 1) {
        const QByteArray seen(reinterpret_cast<const char *>(digest), int(length));
        // Length counts too: a pin that is not 32 bytes long never matches.
        if (seen == tls->m_pin)
            return 1;
        tls->m_seen = QString::fromLatin1(seen.toHex());
    }
    // Also reached without a certificate or when the digest fails, with m_seen left as it was.
    // Returning 0 ends the handshake.
    tls->m_pinRefused = true;
    X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
    return 0;
}

size_t FtpTls::onReply(char *data, size_t size, size_t count, void *self)
{
    auto *tls = static_cast<FtpTls *>(self);
    const qsizetype bytes = qsizetype(size) * qsizetype(count);
    tls->m_lastReply = QByteArray(data, std::min(bytes, MaxReplyBytes)).trimmed();
    // Reports the full count even when fewer bytes were kept, because libcurl aborts the transfer
    // on any other value.
    return size * count;
}

QString FtpTls::certificateProblem(long verifyResult) const
{
    switch (verifyResult) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return m_settings.caFile.isEmpty()
                   ? QStringLiteral("emitido por uma autoridade que este computador não conhece; indique-a "
                                    "em [Ftp] CaFile")
                   : QStringLiteral("não emitido pelas autoridades de [Ftp] CaFile");
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return QStringLiteral("vencido");
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return QStringLiteral("ainda não válido");
    default:
        qCWarning(lcTransfer).noquote()
            << "FTP server certificate refused:" << X509_verify_cert_error_string(verifyResult);
        return QStringLiteral("recusado na verificação (erro %1)").arg(verifyResult);
    }
}

QString FtpTls::describe(int code, CURL *curl, const QString &address, const QString &host) const
{
    switch (CURLcode(code)) {
    case CURLE_USE_SSL_FAILED:
        return QStringLiteral("O servidor FTP %1 não aceita conexão segura (TLS), exigida por [Ftp] "
                              "RequireTls=true.")
            .arg(address);
    case CURLE_LOGIN_DENIED:
        if (!m_settings.requireTls && mentionsTls(m_lastReply))
            return QStringLiteral("O servidor FTP %1 exige conexão segura (TLS), mas [Ftp] RequireTls=false.")
                .arg(address);
        return {};
    case CURLE_SSL_CACERT_BADFILE:
        return QStringLiteral("O arquivo de certificados [Ftp] CaFile não pôde ser lido: %1.")
            .arg(m_settings.caFile);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR: {
        // Asked first, since a refusal by the pin is a verification failure too and would
        // otherwise get one of the general reasons below.
        if (m_pinRefused) {
            qCWarning(lcTransfer).noquote() << "FTP server certificate refused by the pin, sha256" << m_seen;
            return QStringLiteral("O certificado do servidor FTP %1 não é o esperado ([Ftp] Fingerprint).")
                .arg(address);
        }
        long verifyResult = X509_V_OK;
        curl_easy_getinfo(curl, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
        // libcurl checks the name itself, after OpenSSL accepted the chain, and reports it so.
        const bool nameRefused = verifyResult == X509_V_OK || verifyResult == X509_V_ERR_UNSPECIFIED;
        if (!nameRefused)
            return QStringLiteral("O certificado do servidor FTP %1 não é confiável: %2.")
                .arg(address, certificateProblem(verifyResult));
        // With the chain accepted, the code tells a wrong name from a failed handshake. An expired
        // certificate does not get this far: its verify result is neither of the two above, so
        // certificateProblem answers "vencido".
        if (code == CURLE_PEER_FAILED_VERIFICATION)
            return QStringLiteral("O certificado do servidor FTP não vale para o nome %1.").arg(host);
        return QStringLiteral("Falha na negociação da conexão segura (TLS) com o servidor FTP %1.")
            .arg(address);
    }
    default:
        return {};
    }
}
