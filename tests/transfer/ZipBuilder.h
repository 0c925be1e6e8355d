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
