#pragma once

#include <QByteArrayList>
#include <QList>
#include <QString>

#include <functional>

class QIODevice;

// The names a ZIP archive's central directory lists, read from its end record, so that the entries
// the reader walks can be checked against them one for one. libarchive reads the same directory but
// hands out names cut at a NUL byte and keeps quiet about names that differ from the local headers.
class ZipDirectory
{
public:
    // What the directory says of one entry, besides its name.
    struct Record
    {
        quint16 flags = 0;
        quint16 method = 0;
        quint32 crc = 0;
        quint64 packedSize = 0;
        quint64 size = 0;
        quint64 headerOffset = 0; // of the local header
        quint64 dataOffset = 0;   // past the local header
        QByteArray extra;         // the directory record's extra fields
    };

    // Raw names in directory order, and their records; error is empty on success, else the reason for
    // the user.
    QByteArrayList names;
    QList<Record> records;
    QString error;
    bool tooManyEntries = false; // more than maxEntries listed; names is then empty

    static ZipDirectory read(QIODevice &file, qint64 maxEntries);
    // The same over a file of size bytes read through file(at, bytes), which answers with what it holds
    // there: less than asked, or nothing, where it holds less.
    using Reader = std::function<QByteArray(qint64 at, qint64 bytes)>;
    static ZipDirectory read(const Reader &file, qint64 size, qint64 maxEntries);
};
