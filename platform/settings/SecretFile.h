#pragma once

#include <QString>

// A secret (a password) kept in a file of its own, which only its owner may read or write. The first
// line is the secret; a trailing line end is not part of it.
namespace SecretFile {

// Raises SettingsError naming the file (never the secret) when it is missing, open to the group or
// others, or cannot be read.
QString read(const QString &path);

} // namespace SecretFile
