/*
 * Reads and writes whole files through QFile; both writers first make the parent folders, and
 * firstLine() builds on read().
 */
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace TestFiles {

QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString firstLine(const QString &path)
{
    // Trimming also drops the carriage return of a CRLF file.
    return QString::fromUtf8(read(path)).section(u'\n', 0, 0).trimmed();
}

bool write(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short count or the -1 of a failed write differs from the size, so either gives false.
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

bool writePrivate(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Narrowed before the secret goes in, so it is never readable by others.
    return file.open(QIODevice::WriteOnly) && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) &&
           file.write(data) == data.size();
}

} // namespace TestFiles
