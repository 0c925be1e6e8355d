/*
 * Collects entries in memory and writes them as one ZIP through libarchive. The adding methods
 * queue an entry and return the builder, so calls can be chained; write() then goes through the
 * queue in order and stops at the first error. The two static methods that take raw bytes alter an
 * archive after it was written, to make forms the writer itself does not produce.
 */
#include "ZipBuilder.h"

#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace {

// Lets unique_ptr free the libarchive handle on every return path of write().
struct WriteFree
{
    void operator()(archive *handle) const { archive_write_free(handle); }
};
struct EntryFree
{
    void operator()(archive_entry *entry) const { archive_entry_free(entry); }
};

} // namespace

ZipBuilder &ZipBuilder::file(const QByteArray &name, const QByteArray &data)
{
    m_entries.append({Kind::File, name, data});
    return *this;
}

ZipBuilder &ZipBuilder::folder(const QByteArray &name)
{
    m_entries.append({Kind::Folder, name, {}});
    return *this;
}

ZipBuilder &ZipBuilder::symlink(const QByteArray &name, const QByteArray &target)
{
    m_entries.append({Kind::Symlink, name, target});
    return *this;
}

ZipBuilder &ZipBuilder::hardlink(const QByteArray &name, const QByteArray &target)
{
    m_entries.append({Kind::Hardlink, name, target});
    return *this;
}

QString ZipBuilder::write(const QString &path) const
{
    const std::unique_ptr<archive, WriteFree> zip(archive_write_new());
    archive *a = zip.get();
    archive_write_set_format_zip(a);
    if (m_compression == Compression::Store)
        archive_write_set_options(a, "zip:compression=store");
    // The message is copied into the QString before the handle that owns it is freed.
    if (archive_write_open_filename(a, QFile::encodeName(path).constData()) != ARCHIVE_OK)
        return QString::fromUtf8(archive_error_string(a));
    for (const Entry &item : m_entries) {
        const std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
        archive_entry *e = entry.get();
        archive_entry_set_pathname_utf8(e, item.name.constData());
        // A fixed time keeps the entries from depending on when the test runs.
        archive_entry_set_mtime(e, 1700000000, 0);
        switch (item.kind) {
        case Kind::File:
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_perm(e, 0644);
            archive_entry_set_size(e, item.data.size());
            break;
        case Kind::Folder:
            archive_entry_set_filetype(e, AE_IFDIR);
            archive_entry_set_perm(e, 0755);
            break;
        case Kind::Symlink:
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_perm(e, 0777);
            archive_entry_set_symlink(e, item.data.constData());
            break;
        case Kind::Hardlink:
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_perm(e, 0644);
            archive_entry_set_hardlink(e, item.data.constData());
            // A hard link carries only its target name, so no contents follow its header.
            archive_entry_set_size(e, 0);
            break;
        }
        if (archive_write_header(a, e) != ARCHIVE_OK)
            return QString::fromUtf8(archive_error_string(a));
        // Only files have contents to write; for links, data is the target already set on the
        // entry.
        if (item.kind == Kind::File && !item.data.isEmpty() &&
            archive_write_data(a, item.data.constData(), size_t(item.data.size())) != item.data.size())
            return QString::fromUtf8(archive_error_string(a));
    }
    // Closing writes the central directory, so an error can still show up here after all entries
    // went through.
    if (archive_write_close(a) != ARCHIVE_OK)
        return QString::fromUtf8(archive_error_string(a));
    return {};
}

QByteArray ZipBuilder::longNestedName()
{
    QByteArray path;
    // The folders are runs of 'a' to 't': 20 × 251 bytes with the slashes, plus 9 for the file
    // name, make 5029.
    for (int i = 0; i < 20; ++i)
        path += QByteArray(250, char('a' + i)) + '/';
    return path + "fundo.txt";
}

QByteArray ZipBuilder::deepName()
{
    // 2100 × 2 + 9 gives 4209 bytes, long through depth while each part stays short.
    return QByteArray("d/").repeated(2100) + "fundo.txt";
}

void ZipBuilder::withNulInName(QByteArray &raw)
{
    // The length 8 is given because the NUL would otherwise end the string after "evil". Both
    // names have 8 bytes, so the sizes and offsets stored in the archive still hold. Every
    // occurrence is replaced, in the local header and in the central directory alike.
    raw.replace(nulMark(), QByteArray("evil\0txt", 8));
}

void ZipBuilder::withoutEndRecord(QByteArray &raw)
{
    // The cut is made at the first match, so the entries must not contain these four bytes
    // themselves.
    raw.truncate(raw.indexOf("PK\x05\x06"));
}
