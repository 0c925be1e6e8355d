#pragma once

#include <QByteArray>
#include <QString>

// Argon2id password hashes (libsodium's crypto_pwhash_str: salted, its parameters kept in the text).
namespace PasswordHash {

// False when libsodium cannot start; nothing else here may be used then.
bool initialize();
// The hash text of password; empty when memory for the hash could not be had.
QString hash(const QByteArray &password);
// Whether password matches hash. Slow by design (tens of milliseconds): keep it off the network thread.
bool verify(const QString &hash, const QByteArray &password);
// A valid hash of a random password, so that an unknown user costs the same time as a known one.
QString decoy();

} // namespace PasswordHash
