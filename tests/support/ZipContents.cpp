/*
 * Reads a ZIP archive in one forward pass with libarchive, taking each entry's header and then all
 * its data before going on to the next header. Names and whole contents are held in memory, in
 * archive order.
 */
#include "ZipContents.h"

#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace {

struct ReadFree
{
    void operator()(archive *a) const { archive_read_free(a); }
};

} // namespace

QList<ZipEntry> ZipContents::read(const QString &path, QString *error)
{
    error->clear();
    std::unique_ptr<archive, ReadFree> a(archive_read_new());
    // Only the ZIP format is enabled, so a file of another format is an error.
    archive_read_support_format_zip(a.get());
    if (archive_read_open_filename(a.get(), QFile::encodeName(path).constData(), 16384) != ARCHIVE_OK) {
        *error = QString::fromUtf8(archive_error_string(a.get()));
        return {};
    }
    QList<ZipEntry> entries;
    archive_entry *entry = nullptr;
    int status = ARCHIVE_OK;
    while ((status = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK) {
        ZipEntry e;
        e.name = QString::fromUtf8(archive_entry_pathname_utf8(entry));
        char buffer[8192];
        la_ssize_t got = 0;
        while ((got = archive_read_data(a.get(), buffer, sizeof buffer)) > 0)
            e.data.append(buffer, got);
        // A failure inside an entry's data drops the entries already read as well.
        if (got < 0) {
            *error = QString::fromUtf8(archive_error_string(a.get()));
            return {};
        }
        entries.append(e);
    }
    // Any status but OK ends the loop, a warning too, and only the end of the archive counts as
    // success. Entries read before that are returned together with the error.
    if (status != ARCHIVE_EOF)
        *error = QString::fromUtf8(archive_error_string(a.get()));
    return entries;
}
