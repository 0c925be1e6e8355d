/*
 * Computes SHA-256 through OpenSSL, piece by piece or over a whole file. The constructor starts
 * the digest, addData extends it and hexResult ends it, so one object serves one digest.
 */
#include "Sha256.h"

#include <QFile>

#include <openssl/evp.h>

#include <new>

void Sha256::Free::operator()(evp_md_ctx_st *context) const
{
    EVP_MD_CTX_free(context);
}

Sha256::Sha256() : m_context(EVP_MD_CTX_new())
{
    // A failed initialisation is reported as bad_alloc too.
    if (!m_context || EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

Sha256::~Sha256() = default;

void Sha256::addData(QByteArrayView data)
{
    EVP_DigestUpdate(m_context.get(), data.data(), size_t(data.size()));
}

QByteArray Sha256::hexResult()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // This finishes the context: no addData or second hexResult may follow.
    EVP_DigestFinal_ex(m_context.get(), digest, &length);
    // The 32 digest bytes become 64 lower-case hex digits.
    return QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex();
}

bool Sha256::ofFile(const QString &path, qint64 *size, QByteArray *hex)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    Sha256 hash;
    // Reading in blocks of 1 MiB keeps memory use independent of the file size.
    QByteArray block(1 << 20, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const qint64 read = file.read(block.data(), block.size());
        // size and hex are written only after the whole file was read, so a failure leaves them
        // unchanged.
        if (read < 0)
            return false;
        if (read == 0)
            break;
        hash.addData(QByteArrayView(block.constData(), read));
        total += read;
    }
    *size = total;
    *hex = hash.hexResult();
    return true;
}
