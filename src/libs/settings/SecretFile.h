#pragma once

#include <QString>

class QFileInfo;

// A secret (a password) kept in a file of its own, which only its owner may read or write. The first
// line is the secret; a trailing line end is not part of it.
namespace SecretFile {

// Raises SettingsError naming the file (never the secret) when it is missing, open to the group or
// others, or cannot be read.
QString read(const QString &path);

// Whether the group or others have any access to the file: a secret, a private key or the users'
// database must not be shared.
bool openToOthers(const QFileInfo &file);

} // namespace SecretFile
