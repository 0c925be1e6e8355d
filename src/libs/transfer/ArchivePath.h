#pragma once

#include <QString>

// The relative path an archive entry name may be written to, or nothing when the name could reach
// outside the target directory on any system.
namespace ArchivePath {

// "a/./b//c" gives "a/b/c", a directory's trailing "/" is dropped and "\" counts as "/"; "." alone
// gives an empty path (the target itself). Refused (ok false): an empty name, an absolute path, a
// ".." segment, a ":" (drive letters, alternate streams), a segment of dots and spaces only
// and control characters.
QString normalized(const QString &entryName, bool *ok);

// An entry name as a message shows it: a hostile name may run to thousands of characters, so only its
// start is shown.
QString shown(const QString &name);

} // namespace ArchivePath
