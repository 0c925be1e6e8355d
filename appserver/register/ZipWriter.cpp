/*
 * Copies the rest of a content device into a one-entry ZIP through libarchive, which passes its
 * output to the archive device by way of writeToDevice(). The format and options are set before
 * opening, then come the entry's header, its data in pieces and the closing records. A failing
 * libarchive step ends in fail(), which logs the cause and gives the caller a general message.
 */
#include "ZipWriter.h"

#include <QDateTime>
#include <QIODevice>
#include <QLoggingCategory>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

Q_LOGGING_CATEGORY(lcZip, "redf.register.zip")

namespace {

struct ArchiveFree
{
    void operator()(archive *a) const { archive_write_free(a); }
};
struct EntryFree
{
    void operator()(archive_entry *e) const { archive_entry_free(e); }
};

// A short write is reported as -1, so that libarchive stops instead of offering the rest again.
la_ssize_t writeToDevice(archive *, void *device, const void *buffer, size_t length)
{
    const qint64 written =
        static_cast<QIODevice *>(device)->write(static_cast<const char *>(buffer), qint64(length));
    return written == qint64(length) ? la_ssize_t(written) : -1;
}

// a is null when not even the handle could be made, and then there is no error text to ask for.
bool fail(archive *a, QString *error)
{
    qCWarning(lcZip) << "libarchive:" << (a ? archive_error_string(a) : "out of memory");
    if (error)
        *error = QStringLiteral("Não foi possível compactar o arquivo gerado.");
    return false;
}

} // namespace

bool ZipWriter::write(QIODevice *archiveDevice, const QString &entryName, QIODevice *content, QString *error)
{
    std::unique_ptr<archive, ArchiveFree> a(archive_write_new());
    if (!a)
        return fail(nullptr, error);
    // One byte in the last block turns off the padding libarchive would otherwise add at the end.
    if (archive_write_set_format_zip(a.get()) != ARCHIVE_OK ||
        archive_write_zip_set_compression_deflate(a.get()) != ARCHIVE_OK ||
        archive_write_set_options(a.get(), "zip:hdrcharset=UTF-8") != ARCHIVE_OK ||
        archive_write_set_bytes_in_last_block(a.get(), 1) != ARCHIVE_OK ||
        archive_write_open2(a.get(), archiveDevice, nullptr, writeToDevice, nullptr, nullptr) != ARCHIVE_OK)
        return fail(a.get(), error);

    // The header declares this size before any data, so the loop below must deliver exactly that
    // many bytes.
    const qint64 size = content->size() - content->pos();
    std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
    archive_entry_update_pathname_utf8(entry.get(), entryName.toUtf8().constData());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), size);
    archive_entry_set_mtime(entry.get(), QDateTime::currentSecsSinceEpoch(), 0);
    if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK)
        return fail(a.get(), error);

    char buffer[64 * 1024];
    qint64 left = size;
    while (left > 0) {
        const qint64 got = content->read(buffer, qMin<qint64>(left, sizeof buffer));
        // An early end of the content, 0 bytes, is an error too.
        if (got <= 0) {
            qCWarning(lcZip) << "reading the generated file:" << content->errorString();
            if (error)
                *error = QStringLiteral("Não foi possível ler o arquivo gerado para compactá-lo.");
            return false;
        }
        if (archive_write_data(a.get(), buffer, size_t(got)) != la_ssize_t(got))
            return fail(a.get(), error);
        left -= got;
    }
    // Closing writes the central directory; left to the deleter, a failure there would go
    // unnoticed.
    if (archive_write_finish_entry(a.get()) != ARCHIVE_OK || archive_write_close(a.get()) != ARCHIVE_OK)
        return fail(a.get(), error);
    return true;
}
