/*
 * Unpacks a ZIP archive in two stages, first into a temporary folder inside the target, then by
 * renames into place. Extract() checks both paths, builds one Unpack job and hands it to unpack(),
 * which passes each entry through checkedEntry() and then writeEntry() and copyData(). The job
 * carries the libarchive handles, the limits and the running counts those steps share. planMove()
 * must pass over the whole staged tree before moveInto() runs, because moveInto() relies on the
 * clashes being ruled out. A refusal or failure leaves as an exception.
 */
#include "ZipExtractor.h"

#include "ArchivePath.h"
#include "Exception.h"
#include "TransferLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <system_error>

namespace {

constexpr size_t ReadBlockBytes = 64 * 1024;

// Deleters for the unique_ptr handles, so libarchive's state is released on a throw as well as on
// a normal return.
struct ReadFree
{
    void operator()(archive *handle) const { archive_read_free(handle); }
};
struct WriteFree
{
    void operator()(archive *handle) const { archive_write_free(handle); }
};
using ReadHandle = std::unique_ptr<archive, ReadFree>;
using WriteHandle = std::unique_ptr<archive, WriteFree>;

[[noreturn]] void fail(const QString &text)
{
    throw Exception(text);
}

std::filesystem::path fsPath(const QString &path)
{
    // Goes through UTF-16 so that std::filesystem converts to the platform's own path encoding by
    // itself.
    return std::filesystem::path(path.toStdU16String());
}

// One pass over the archive into the staging folder.
struct Unpack
{
    // The pointers are borrowed from the handles in Extract(), and the references point at its
    // locals and members, so a job must not outlive that call.
    archive *reader = nullptr;
    archive *writer = nullptr;
    const ExtractLimits &limits;
    const QString &archiveName;
    const QString &stagingRoot;
    const TransferControl &control;
    // Size of the archive file: the total for progress and the packed side of the overall ratio
    // check.
    qint64 archiveBytes = 0;
    qint64 entries = 0;
    qint64 totalBytes = 0;
    QHash<QString, bool> seen = {}; // relative path -> is a folder
    std::chrono::steady_clock::time_point lastReport = {};
};

[[noreturn]] void corrupt(const Unpack &job)
{
    // libarchive's own text goes to the log; the user's message names just the archive.
    qCWarning(lcTransfer) << "Reading archive" << job.archiveName
                          << "failed:" << archive_error_string(job.reader);
    fail(QStringLiteral("Arquivo compactado inválido ou corrompido: %1.").arg(job.archiveName));
}

[[noreturn]] void writeFailure(const Unpack &job, const QString &entry)
{
    qCWarning(lcTransfer) << "Writing entry" << entry << "of" << job.archiveName
                          << "failed:" << archive_error_string(job.writer);
    fail(QStringLiteral("Não foi possível extrair a entrada %1 do arquivo compactado.").arg(entry));
}

QString entryName(archive_entry *entry)
{
    // UTF-8 is tried first, then the raw bytes in the local encoding. With neither, the name is
    // empty and is left to the path check.
    if (const char *utf8 = archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    if (const char *local = archive_entry_pathname(entry))
        return QFile::decodeName(local);
    return {};
}

// The entry's path inside the staging folder, after every refusal that needs no disk.
QString checkedEntry(Unpack &job, archive_entry *entry)
{
    const QString name = entryName(entry);
    bool safe = false;
    const QString relative = ArchivePath::normalized(name, &safe);
    if (!safe)
        fail(QStringLiteral("O arquivo compactado contém um caminho inseguro: %1.").arg(name));
    const auto type = archive_entry_filetype(entry);
    // A hard link is recognised by its link target, not by its file type, so it needs a test of
    // its own beside the one for symbolic links.
    if (archive_entry_hardlink(entry) || type == AE_IFLNK)
        fail(QStringLiteral("O arquivo compactado contém um vínculo (link), recusado: %1.").arg(name));
    if (type != AE_IFREG && type != AE_IFDIR)
        fail(QStringLiteral(
                 "O arquivo compactado contém uma entrada que não é arquivo nem pasta, recusada: %1.")
                 .arg(name));
    // No password is ever given to the reader, so the entry is refused here with its real reason,
    // before a failed read could pass for a corrupt archive.
    if (archive_entry_is_encrypted(entry))
        fail(QStringLiteral("O arquivo compactado está protegido por senha: %1.").arg(name));
    const bool folder = type == AE_IFDIR;
    // Keyed by the normalized path, so two spellings of one path count as the same entry. A folder
    // may be listed twice; a file listed twice, or one path used as both file and folder, is
    // refused in either order.
    const auto earlier = job.seen.constFind(relative);
    if (earlier != job.seen.cend() && !(folder && earlier.value()))
        fail(QStringLiteral("O arquivo compactado contém a entrada repetida: %1.").arg(name));
    job.seen.insert(relative, folder);
    return relative;
}

void checkRatio(const ExtractLimits &limits, qint64 unpacked, qint64 packed)
{
    // Both conditions must hold, so small output may have a high ratio. With a maxRatio of 100 and
    // 2000 packed bytes, 200000 unpacked bytes pass and 200001 fail, if that is above the floor. A
    // packed size of 0 counts as 1, which keeps the limit above zero.
    if (unpacked > limits.ratioFloorBytes &&
        double(unpacked) > limits.maxRatio * double(std::max<qint64>(packed, 1)))
        fail(QStringLiteral("O arquivo compactado excede a taxa de compressão permitida."));
}

void throwIfCancelled(const Unpack &job)
{
    if (job.control.isCancelled())
        throw EOperationCancelled(QStringLiteral("Extração cancelada pelo usuário."));
}

void reportProgress(Unpack &job)
{
    if (!job.control.progress)
        return;
    // Reports at most once per 250 ms, since this is called for each block. The steady clock keeps
    // the gap right when the system time is changed.
    const auto clock = std::chrono::steady_clock::now();
    if (clock - job.lastReport < std::chrono::milliseconds(250))
        return;
    job.lastReport = clock;
    job.control.progress(archive_filter_bytes(job.reader, -1), job.archiveBytes);
}

void copyData(Unpack &job, const QString &entry)
{
    // Read-ahead makes the packed size of one entry known only to a block.
    const la_int64_t packedStart = archive_filter_bytes(job.reader, -1);
    qint64 entryBytes = 0;
    for (;;) {
        const void *buffer = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(job.reader, &buffer, &size, &offset);
        if (status == ARCHIVE_EOF)
            return;
        if (status != ARCHIVE_OK) // ARCHIVE_WARN is a bad CRC
            corrupt(job);
        // Both counters grow before the block is written, so a block that crosses a limit is
        // refused before it reaches the disk.
        entryBytes += qint64(size);
        job.totalBytes += qint64(size);
        // The offset is tested as well because a block may lie far into the file: a few bytes at a
        // huge offset add little to totalBytes but would still make a huge file.
        if (job.totalBytes > job.limits.maxTotalBytes || offset + qint64(size) > job.limits.maxTotalBytes)
            fail(QStringLiteral("O arquivo compactado excede o tamanho permitido."));
        const qint64 packed = archive_filter_bytes(job.reader, -1) - packedStart;
        // An entry already read ahead can show a packed size of 0, so at least one read block,
        // 65536 bytes, is assumed. The next check needs no such allowance, as it compares the
        // total with the size of the whole archive.
        checkRatio(job.limits, entryBytes, std::max<qint64>(packed, qint64(ReadBlockBytes)));
        checkRatio(job.limits, job.totalBytes, job.archiveBytes);
        if (archive_write_data_block(job.writer, buffer, size, offset) != ARCHIVE_OK)
            writeFailure(job, entry);
        throwIfCancelled(job);
        reportProgress(job);
    }
}

void writeEntry(Unpack &job, archive_entry *entry, const QString &relative)
{
    const bool folder = archive_entry_filetype(entry) == AE_IFDIR;
    // Replaces the stored name with the absolute staging path; the writer creates whatever path
    // the entry holds.
    archive_entry_copy_pathname(entry, QFile::encodeName(job.stagingRoot + u'/' + relative).constData());
    // The modes stored in the archive are dropped: no entry brings its own execute or set-user-ID
    // bits, and folders stay open to their owner for the later move.
    archive_entry_set_perm(entry, folder ? 0755 : 0644);
    if (archive_write_header(job.writer, entry) != ARCHIVE_OK)
        writeFailure(job, relative);
    if (!folder)
        copyData(job, relative);
    if (archive_write_finish_entry(job.writer) != ARCHIVE_OK)
        writeFailure(job, relative);
}

void unpack(Unpack &job, const QString &archivePath)
{
    // ZIP is the one format enabled, with no outer compression filter, so a tar or gzip file ends
    // in corrupt().
    archive_read_support_format_zip(job.reader);
    // Entry names are checked and prefixed here, so the absolute staging prefix is expected; the
    // staging path is canonical, so no link lies on it.
    archive_write_disk_set_options(job.writer, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    if (archive_read_open_filename(job.reader, QFile::encodeName(archivePath).constData(), ReadBlockBytes) !=
        ARCHIVE_OK)
        corrupt(job);
    for (;;) {
        archive_entry *entry = nullptr;
        const int status = archive_read_next_header(job.reader, &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK)
            corrupt(job);
        // Counted before the test, so exactly maxEntries entries pass: with a limit of 3, the
        // fourth is refused. Entries skipped below count too.
        if (++job.entries > job.limits.maxEntries)
            fail(QStringLiteral("O arquivo compactado contém entradas demais (mais de %1).")
                     .arg(job.limits.maxEntries));
        const QString relative = checkedEntry(job, entry);
        // An empty relative path would mean the staging folder itself, so there is nothing to
        // write.
        if (!relative.isEmpty())
            writeEntry(job, entry, relative);
    }
    // libarchive sets folder times on close, after the files inside are written, so this has to
    // come before the move.
    if (archive_write_close(job.writer) != ARCHIVE_OK)
        writeFailure(job, QString());
}

QDir::Filters everything()
{
    // Hidden names are included because an entry missed by this listing would be deleted with the
    // staging folder, without an error.
    return QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
}

// Refuses, before anything moves, what would mix a file with a folder or go through a link.
void planMove(const QString &from, const QString &to, const QString &relative)
{
    // Descends just into folders that exist on both sides; a folder new to the target cannot
    // clash. A file may replace a link, even one to a folder, because the rename replaces the link
    // and not what it points to.
    for (const QFileInfo &source : QDir(from).entryInfoList(everything())) {
        const QString name = relative.isEmpty() ? source.fileName() : relative + u'/' + source.fileName();
        const QFileInfo target(to + u'/' + source.fileName());
        if (source.isDir()) {
            // Tested before isDir(), which follows links and would take a linked folder for a real
            // one.
            if (target.isSymLink())
                fail(QStringLiteral("O diretório de destino contém um vínculo (link) no lugar da pasta %1.")
                         .arg(name));
            if (target.exists() && !target.isDir())
                fail(
                    QStringLiteral(
                        "Não foi possível extrair a pasta %1: já existe um arquivo com esse nome no destino.")
                        .arg(name));
            if (target.isDir())
                planMove(source.filePath(), target.filePath(), name);
        } else if (target.isDir() && !target.isSymLink()) {
            fail(QStringLiteral(
                     "Não foi possível extrair o arquivo %1: já existe uma pasta com esse nome no destino.")
                     .arg(name));
        }
    }
}

void moveInto(const QString &from, const QString &to)
{
    for (const QFileInfo &source : QDir(from).entryInfoList(everything())) {
        const QString target = to + u'/' + source.fileName();
        if (source.isDir()) {
            // A folder already there is kept and merged into, so its other files stay.
            if (!QFileInfo(target).isDir() && !QDir().mkdir(target))
                fail(QStringLiteral("Não foi possível criar a pasta %1.").arg(target));
            moveInto(source.filePath(), target);
            continue;
        }
        std::error_code error;
        std::filesystem::rename(fsPath(source.filePath()), fsPath(target), error); // replaces a file
        if (error) {
            qCWarning(lcTransfer) << "Moving" << source.filePath() << "to" << target
                                  << "failed:" << error.message().c_str();
            fail(QStringLiteral("Não foi possível gravar o arquivo %1.").arg(target));
        }
    }
}

} // namespace

void ZipExtractor::Extract()
{
    const QFileInfo archiveInfo(m_archive);
    if (m_archive.isEmpty() || !archiveInfo.isFile())
        fail(QStringLiteral("Arquivo compactado não encontrado: %1.").arg(m_archive));
    const QFileInfo baseInfo(m_baseDir);
    if (m_baseDir.isEmpty() || !baseInfo.isDir())
        fail(QStringLiteral("Diretório de destino não encontrado: %1.").arg(m_baseDir));
    const QString base = baseInfo.canonicalFilePath();

    // Removes itself and its contents when Extract() is left, by a throw too. It is declared
    // before the handles, so they are closed before the folder goes. Being inside the base folder
    // lets the move work by rename instead of copying.
    QTemporaryDir staging(base + QStringLiteral("/.redf-extract-XXXXXX"));
    if (!staging.isValid())
        fail(QStringLiteral("Não foi possível criar a pasta temporária de extração em %1.").arg(m_baseDir));
    const QString stagingRoot = QFileInfo(staging.path()).canonicalFilePath();

    const ReadHandle reader(archive_read_new());
    const WriteHandle writer(archive_write_disk_new());
    if (!reader || !writer)
        fail(QStringLiteral("Falha ao iniciar a extração do arquivo compactado."));
    const QString archiveName = archiveInfo.fileName();
    Unpack job{reader.get(), writer.get(), m_limits, archiveName, stagingRoot, m_control, archiveInfo.size()};
    unpack(job, archiveInfo.absoluteFilePath());
    throwIfCancelled(job); // the last chance before anything moves into place

    planMove(stagingRoot, base, QString());
    moveInto(stagingRoot, base);
    // Bypasses the 250 ms gap so that the caller sees the full count at the end.
    if (m_control.progress)
        m_control.progress(job.archiveBytes, job.archiveBytes);
    qCInfo(lcTransfer) << "Extracted" << job.entries << "entries," << job.totalBytes << "bytes, from"
                       << archiveName;
}
