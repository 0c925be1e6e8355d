#pragma once

#include <QString>

#include <optional>

// A secret kept in a file of its own. The file must be readable by its owner only; its first line is the
// secret (a trailing line end is not part of it).
namespace SecretFile {

// Returns the secret, or nullopt with error set (missing file, unreadable, open to group or others).
std::optional<QString> read(const QString &path, QString &error);

} // namespace SecretFile
