/*
 * Checks, deletes and makes writable files given by path. An empty path gives false, and failures
 * are returned, not thrown.
 */
#include "FileOps.h"

#include <QFile>
#include <QFileInfo>

namespace FileOps {

QChar pathDelimiter()
{
#ifdef Q_OS_WIN
    return QLatin1Char('\\');
#else
    return QLatin1Char('/');
#endif
}

bool FileExists(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    // QFileInfo follows links, so a link to a file counts and a broken link does not.
    return info.exists() && !info.isDir();
}

bool DeleteFile(const QString &path)
{
    // A link goes itself, whatever it points to; what it points to is never touched.
    const QFileInfo info(path);
    // isDir is also true for a link to a directory, hence the extra link test.
    if (path.isEmpty() || (info.isDir() && !info.isSymLink()))
        return false;
    return QFile::remove(path);
}

bool DirectoryExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

bool SetFileAttributesNormal(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || info.isSymLink())
        return false;
    // The owner bits are added to the present permissions, so the others stay.
    return QFile::setPermissions(path,
                                 QFile::permissions(path) | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace FileOps
