#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The entries of a ZIP file as libarchive reads them back.
struct ZipEntry
{
    QString name;
    QByteArray data;
};

class ZipContents
{
public:
    // Empty error on success.
    static QList<ZipEntry> read(const QString &path, QString *error);
};
