/*
 * Wraps Qt's QFile and QFileInfo in small path helpers that report failure, an empty path
 * included, by returning false.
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
    return info.exists() && !info.isDir();
}

bool DeleteFile(const QString &path)
{
    // QFileInfo follows links, so a link to a folder is refused too.
    if (path.isEmpty() || QFileInfo(path).isDir())
        return false;
    return QFile::remove(path);
}

bool DirectoryExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

bool SetFileAttributesNormal(const QString &path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    // Adds to the present bits: 0444 becomes 0644.
    return QFile::setPermissions(path,
                                 QFile::permissions(path) | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace FileOps
