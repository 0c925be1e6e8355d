#pragma once

#include <QString>

// Reads a secret (a password) from a file that only its owner may read or write. The first line is
// the secret. Raises Exception with a message for the user when the file is missing, unreadable or
// open to the group or others; the secret itself never appears in a message.
QString readSecretFile(const QString &path);
