/*
 * Wraps libsodium's password hashing, with the decoy made by the same hash function so that
 * verifying it costs the same.
 */
#include "PasswordHash.h"

#include <sodium.h>

namespace PasswordHash {

bool initialize()
{
    // sodium_init gives 1 when already initialised, so a repeated call still succeeds.
    return sodium_init() >= 0;
}

QString hash(const QByteArray &password)
{
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.constData(), quint64(password.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return QString();
    return QString::fromLatin1(out);
}

bool verify(const QString &hash, const QByteArray &password)
{
    const QByteArray text = hash.toLatin1();
    // crypto_pwhash_STRBYTES counts the closing zero, so a valid text is shorter.
    if (text.isEmpty() || text.size() >= crypto_pwhash_STRBYTES)
        return false;
    return crypto_pwhash_str_verify(text.constData(), password.constData(), quint64(password.size())) == 0;
}

QString decoy()
{
    unsigned char random[16];
    randombytes_buf(random, sizeof random);
    return hash(QByteArray(reinterpret_cast<const char *>(random), sizeof random));
}

} // namespace PasswordHash
