/*
 * Walks a folder tree and maps each relative path to a short text describing the entry, so that
 * two maps can be compared directly.
 */
#include "DirSnapshot.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

QMap<QString, QByteArray> DirSnapshot::take(const QString &dir)
{
    QMap<QString, QByteArray> entries;
    const QDir root(dir);
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString relative = root.relativeFilePath(info.filePath());
        // Must come before isDir(), which follows links: a link to a folder would otherwise be
        // recorded as "<dir>" and a changed target go unnoticed.
        if (info.isSymLink()) {
            entries.insert(relative, "<link>" + info.symLinkTarget().toUtf8());
        } else if (info.isDir()) {
            entries.insert(relative, "<dir>");
        } else {
            QFile file(info.filePath());
            file.open(QIODevice::ReadOnly);
            entries.insert(relative,
                           QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
        }
    }
    return entries;
}
