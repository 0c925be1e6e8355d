#pragma once

#include "BaseExport.h"

#include <QString>

// The file calls of the original platform. Paths are used exactly as given (a relative path is resolved
// against the process's current directory).
namespace FileOps {

BASE_EXPORT QChar pathDelimiter(); // '/' here, '\\' on Windows

// True for an existing regular file (a directory does not count).
BASE_EXPORT bool FileExists(const QString &path);
// Removes a file, or a link itself (never its target); a directory stays.
BASE_EXPORT bool DeleteFile(const QString &path);
BASE_EXPORT bool DirectoryExists(const QString &path);
// FILE_ATTRIBUTE_NORMAL: makes the file writable by its owner; false when it does not exist or is a
// link (a link's target is none of the caller's to change).
BASE_EXPORT bool SetFileAttributesNormal(const QString &path);

} // namespace FileOps
