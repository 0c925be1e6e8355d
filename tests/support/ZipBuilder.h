#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Writes ZIP archives with any entry names, for archive fixtures.
class ZipBuilder
{
public:
    enum class Compression { Deflate, Store };

    explicit ZipBuilder(Compression compression = Compression::Deflate) : m_compression(compression) {}

    ZipBuilder &file(const QByteArray &name, const QByteArray &data);
    ZipBuilder &folder(const QByteArray &name);
    ZipBuilder &symlink(const QByteArray &name, const QByteArray &target);
    ZipBuilder &hardlink(const QByteArray &name, const QByteArray &target);

    // Empty on success, else libarchive's complaint.
    QString write(const QString &path) const;

    // Entry names no extractor may write: 20 nested folders of 250 characters each, and 2100 levels.
    static QByteArray longNestedName();
    static QByteArray deepName();
    // An entry named with nulMark() becomes, after withNulInName() on the written bytes, "evil\0txt".
    static QByteArray nulMark() { return QByteArrayLiteral("evilXtxt"); }
    static void withNulInName(QByteArray &raw);
    // Cuts the written bytes before the end of central directory record.
    static void withoutEndRecord(QByteArray &raw);

private:
    enum class Kind { File, Folder, Symlink, Hardlink };
    struct Entry
    {
        Kind kind;
        QByteArray name;
        QByteArray data; // contents or link target
    };

    Compression m_compression;
    QList<Entry> m_entries;
};
