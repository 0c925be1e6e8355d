#pragma once

#include <QByteArrayList>
#include <QString>

class QIODevice;

// The names a ZIP archive's central directory lists, read from its end record, so that the entries
// the reader walks can be checked against them one for one. libarchive reads the same directory but
// hands out names cut at a NUL byte and keeps quiet about names that differ from the local headers.
class ZipDirectory
{
public:
    // Raw names in directory order; error is empty on success, else the reason for the user.
    QByteArrayList names;
    QString error;
    bool tooManyEntries = false; // more than maxEntries listed; names is then empty

    static ZipDirectory read(QIODevice &archive, qint64 maxEntries);
};
