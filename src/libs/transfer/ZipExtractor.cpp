/*
 * Unpacks a ZIP archive into a target folder in two passes, so that a refused archive leaves
 * nothing in place. The first pass walks the entries with libarchive, matches them with the
 * separately read central directory and builds a Plan; collisions with the target are checked
 * before anything is written. The second pass writes the planned entries into a staging folder,
 * counting real bytes against the limits, and only then are the top-level items moved into the
 * target. A register with a block index goes through BlockInflater or an already running
 * EarlyRegister instead of libarchive. Failures and cancellation leave as exceptions, and
 * destructors and a scope guard clean up.
 */
#include "ZipExtractor.h"

#include "ArchivePath.h"
#include "BlockInflater.h"
#include "EarlyRegister.h"
#include "Exception.h"
#include "FileNameRule.h"
#include "StagedMove.h"
#include "StagingFolder.h"
#include "TransferLog.h"
#include "ZipDirectory.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

namespace {

using ArchivePath::shown;

// The unit libarchive reads the file in, and therefore also the precision of the packed sizes that
// copyData measures.
constexpr size_t ReadBlockBytes = size_t{64} * 1024;

// Lets unique_ptr free the libarchive handles, so that every exception thrown on the way still
// closes the files.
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

// The technical reason goes to the log and the user gets a general text. The reader must still be
// open, because the error string belongs to it.
[[noreturn]] void corrupt(const QString &archiveName, archive *reader)
{
    qCWarning(lcTransfer) << "Reading archive" << archiveName << "failed:" << archive_error_string(reader);
    fail(QStringLiteral("Arquivo compactado inválido ou corrompido: %1.").arg(archiveName));
}

// Prefers the UTF-8 form and falls back to the raw bytes in the local file name encoding. Both
// passes use it, so the same entry gets the same name in each.
QString entryName(archive_entry *entry)
{
    if (const char *utf8 = archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    if (const char *local = archive_entry_pathname(entry))
        return QFile::decodeName(local);
    return {};
}

// The central directory's reader: its names are checked against the directory read on its own.
ReadHandle openArchive(const QString &path, const QString &archiveName)
{
    ReadHandle reader(archive_read_new());
    if (!reader)
        fail(QStringLiteral("Falha ao iniciar a extração do arquivo compactado."));
    // Only the seekable ZIP reader is enabled: it works from the central directory, and no other
    // archive format is recognized.
    archive_read_support_format_zip_seekable(reader.get());
    if (archive_read_open_filename(reader.get(), QFile::encodeName(path).constData(), ReadBlockBytes) !=
        ARCHIVE_OK)
        corrupt(archiveName, reader.get());
    return reader;
}

// One entry as the first pass accepted it. The second pass compares its own walk with these by
// position.
struct PlannedEntry
{
    QString relative;
    bool folder = false;
};

// The register deflated in independent blocks, unpacked on several threads instead of by the reader.
struct BlockedRegister
{
    BlockInflater::Entry entry;
    // What the directory gives as the register's compressed size; the ratio check needs it because
    // libarchive does not read these blocks.
    qint64 packedSize = 0;
};

// What the archive will put where, known before anything is written.
struct Plan
{
    // The plan only refers to the limits and the register name, so both must outlive it.
    const ExtractLimits &limits;
    const QString &registerName;
    QList<PlannedEntry> entries = {};
    QStringList topLevel = {};       // in archive order, each once
    QHash<QString, bool> paths = {}; // relative path -> is a folder (folders implied by a path too)
    // The sum of the sizes that the entries claim. It refuses an oversized archive early, while
    // copyData counts what really comes out.
    qint64 declaredBytes = 0;
    bool registerFound = false;
    std::optional<BlockedRegister> blocked = {};
};

// For contradictions found here and not by libarchive; unlike corrupt, it tells the user the
// reason.
[[noreturn]] void refuse(const QString &archiveName, const QString &why)
{
    qCWarning(lcTransfer) << "Archive" << archiveName << "refused:" << why;
    fail(QStringLiteral("Arquivo compactado inválido ou corrompido: %1 (%2).").arg(archiveName, why));
}

// Checks the normalized path against the limits on depth, length and names, but quotes the name as
// the archive has it.
void checkShape(const ExtractLimits &limits, const QString &name, const QString &relative,
                const QString &registerName)
{
    // The register bears the typed name, which may be hidden (".x"): it passed the typed rule already.
    if (!registerName.isEmpty() && relative == registerName) {
        if (const QString problem = FileNameRule::problem(relative); !problem.isEmpty())
            fail(QStringLiteral("O arquivo compactado contém um nome recusado (%1): %2.")
                     .arg(problem, shown(name)));
        return;
    }
    const QStringList segments = relative.split(u'/');
    // The last segment is the entry itself and does not count as a level: with maxDepth 3,
    // "a/b/c/f" has four segments and passes, while a fifth is refused.
    if (segments.size() > limits.maxDepth + 1)
        fail(QStringLiteral("O arquivo compactado contém pastas aninhadas demais (mais de %1 níveis): %2.")
                 .arg(limits.maxDepth)
                 .arg(shown(name)));
    // Lengths are measured in UTF-8 bytes and not in characters: "ção" has 3 characters but counts
    // as 5 bytes.
    if (relative.toUtf8().size() > limits.maxPathBytes)
        fail(QStringLiteral("O arquivo compactado contém um caminho longo demais: %1.").arg(shown(name)));
    for (const QString &segment : segments) {
        if (segment.toUtf8().size() > limits.maxNameBytes)
            fail(QStringLiteral("O arquivo compactado contém um nome longo demais: %1.").arg(shown(name)));
        const QString problem = FileNameRule::entryProblem(segment);
        if (!problem.isEmpty())
            fail(QStringLiteral("O arquivo compactado contém um nome recusado (%1): %2.")
                     .arg(problem, shown(name)));
    }
}

// Lets through only plain files and folders that are not encrypted. Hard links are asked for
// separately, because such an entry need not show a link as its file type.
void checkKind(archive_entry *entry, const QString &name)
{
    const auto type = archive_entry_filetype(entry);
    if (archive_entry_hardlink(entry) || type == AE_IFLNK)
        fail(QStringLiteral("O arquivo compactado contém um vínculo (link), recusado: %1.").arg(shown(name)));
    if (type != AE_IFREG && type != AE_IFDIR)
        fail(QStringLiteral(
                 "O arquivo compactado contém uma entrada que não é arquivo nem pasta, recusada: %1.")
                 .arg(shown(name)));
    if (archive_entry_is_encrypted(entry))
        fail(QStringLiteral("O arquivo compactado está protegido por senha: %1.").arg(shown(name)));
}

// Records the entry and the folders its path implies; a file may neither repeat a path nor sit where
// another entry needs a folder.
void addPath(Plan &plan, const QString &name, const QString &relative, bool folder)
{
    // Walks the path from the top, so that "a/b.txt" records "a" as a folder and "a/b.txt" as a
    // file.
    const QStringList segments = relative.split(u'/');
    QString path;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        path = i == 0 ? segments.at(0) : path + u'/' + segments.at(i);
        const bool isFolder = folder || i + 1 < segments.size();
        const auto earlier = plan.paths.constFind(path);
        if (earlier != plan.paths.cend()) {
            // Meeting a path again is fine only when both uses are folders: "a/c.txt" may follow
            // "a/b.txt", but a file named "a" is refused, as is "a/b.txt/d".
            if (!(earlier.value() && isFolder))
                fail(QStringLiteral("O arquivo compactado contém a entrada repetida: %1.").arg(shown(name)));
            continue;
        }
        plan.paths.insert(path, isFolder);
        // Only a path's first segment can be a top-level item, and coming here means that it is
        // new, which keeps the list free of duplicates.
        if (i == 0)
            plan.topLevel.append(path);
    }
}

// An index that does not fit its entry is a forged or broken archive: the blocks cannot be trusted.
void planBlocks(Plan &plan, const QString &archiveName, archive_entry *entry,
                const ZipDirectory::Record &record)
{
    BlockInflater::Entry blocks;
    const BlockIndex::Lookup lookup = BlockInflater::entryOf(record, &blocks);
    // Without an index the plan keeps no blocks, and the register is unpacked by libarchive like
    // any other entry.
    if (lookup == BlockIndex::Lookup::Absent)
        return;
    // The size in the index must equal the one libarchive reports; an entry with no known size
    // cannot confirm the index and is refused too.
    if (lookup == BlockIndex::Lookup::Malformed || !archive_entry_size_is_set(entry) ||
        archive_entry_size(entry) != blocks.size)
        refuse(archiveName, QStringLiteral("o índice de blocos não confere com a entrada"));
    // -1 stands for an entry without a modification time.
    blocks.modified = archive_entry_mtime_is_set(entry) ? qint64(archive_entry_mtime(entry)) : -1;
    plan.blocked = BlockedRegister{blocks, qint64(record.packedSize)};
}

// Runs every check on one entry and adds it to the plan only at the end. The path is judged first,
// since the later checks work on its normalized form.
void planEntry(Plan &plan, const QString &archiveName, archive_entry *entry,
               const ZipDirectory::Record &record)
{
    const QString name = entryName(entry);
    bool safe = false;
    const QString relative = ArchivePath::normalized(name, &safe);
    if (!safe)
        fail(QStringLiteral("O arquivo compactado contém um caminho inseguro: %1.").arg(shown(name)));
    checkKind(entry, name);
    // The second pass skips such entries as well; otherwise the positions in plan.entries would no
    // longer match its walk.
    if (relative.isEmpty())
        return; // "./": the base directory itself
    checkShape(plan.limits, name, relative, plan.registerName);
    const bool folder = archive_entry_filetype(entry) == AE_IFDIR;
    addPath(plan, name, relative, folder);
    // A negative size counts as 0, so that it cannot lower the sum and make room for other
    // entries.
    if (!folder && archive_entry_size_is_set(entry))
        plan.declaredBytes += std::max<la_int64_t>(archive_entry_size(entry), 0);
    if (plan.declaredBytes > plan.limits.maxTotalBytes)
        fail(QStringLiteral("O arquivo compactado excede o tamanho permitido."));
    if (!folder && relative == plan.registerName) {
        plan.registerFound = true;
        planBlocks(plan, archiveName, entry, record);
    }
    plan.entries.append({relative, folder});
}

QString disagreement()
{
    return QStringLiteral("as entradas não conferem com o diretório central");
}

// Opens the archive independently of libarchive, which gives planArchive a second view to compare
// with.
ZipDirectory readDirectory(const QString &archivePath, const QString &archiveName, qint64 maxEntries)
{
    QFile file(archivePath);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Arquivo compactado não encontrado: %1.").arg(archivePath));
    ZipDirectory directory = ZipDirectory::read(file, maxEntries);
    // Tested before the error text, which is set in this case too, so that the user learns about
    // the limit and is not told that the archive is corrupt.
    if (directory.tooManyEntries)
        fail(QStringLiteral("O arquivo compactado contém entradas demais (mais de %1).").arg(maxEntries));
    if (!directory.error.isEmpty())
        refuse(archiveName, directory.error);
    return directory;
}

// The entries the reader walks must be the ones the directory lists, in its order.
Plan planArchive(const QString &archivePath, const QString &archiveName, const ExtractLimits &limits,
                 const QString &registerName)
{
    Plan plan{limits, registerName};
    const ZipDirectory directory = readDirectory(archivePath, archiveName, limits.maxEntries);
    const QByteArrayList &listed = directory.names;
    // An archive without entries is valid and gives an empty plan, unless a register was expected
    // in it.
    if (listed.isEmpty()) {
        if (!registerName.isEmpty())
            fail(QStringLiteral("O arquivo compactado não contém o registro %1.").arg(shown(registerName)));
        return plan;
    }
    QStringList walked;
    const ReadHandle reader = openArchive(archivePath, archiveName);
    for (;;) {
        archive_entry *entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK) // ARCHIVE_WARN: a local header that contradicts the directory
            corrupt(archiveName, reader.get());
        if (walked.size() >= limits.maxEntries)
            fail(QStringLiteral("O arquivo compactado contém entradas demais (mais de %1).")
                     .arg(limits.maxEntries));
        walked.append(entryName(entry));
        // Must come before planEntry, because the entry's number is the index into the directory's
        // records.
        if (walked.size() > listed.size())
            refuse(archiveName, disagreement());
        planEntry(plan, archiveName, entry, directory.records.at(walked.size() - 1));
    }
    // The loop has already refused extra entries, so a difference here means that libarchive
    // stopped short of the listed ones.
    if (listed.size() != walked.size())
        refuse(archiveName, disagreement());
    for (qsizetype i = 0; i < walked.size(); ++i) {
        // The directory's raw bytes are decoded as UTF-8 before the comparison, so a name that
        // libarchive reads differently refuses the whole archive. Nothing has been written yet, so
        // checking after the walk does no harm.
        if (QString::fromUtf8(listed.at(i)) != walked.at(i))
            refuse(archiveName, disagreement());
    }
    if (!registerName.isEmpty() && !plan.registerFound)
        fail(QStringLiteral("O arquivo compactado não contém o registro %1.").arg(shown(registerName)));
    return plan;
}

// exists() follows links and says no for one whose target is gone; isSymLink() finds that one too,
// as it still occupies the name.
bool standsThere(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Only the register may take the place of something in the base directory, and only of a file or a link
// (a link is replaced, never followed).
void checkCollisions(const Plan &plan, const QString &base)
{
    // Top-level names are enough: everything deeper arrives inside a top-level folder that must
    // not exist yet.
    for (const QString &top : plan.topLevel) {
        const QFileInfo target(base + u'/' + top);
        if (!standsThere(target.filePath()))
            continue;
        // The path must be planned as a file; a folder that bears the register's name has no right
        // to replace anything.
        const bool isRegister = top == plan.registerName && !plan.paths.value(top);
        // isDir() follows links, so the link test is needed to tell a real folder from a link to
        // one, which may be replaced.
        if (isRegister && target.isDir() && !target.isSymLink())
            fail(QStringLiteral(
                     "Não foi possível extrair o arquivo %1: já existe uma pasta com esse nome no destino.")
                     .arg(shown(top)));
        if (!isRegister)
            fail(QStringLiteral("O arquivo compactado contém %1, que já existe no diretório de destino; nada "
                                "foi extraído.")
                     .arg(shown(top)));
    }
}

// One pass over the archive into the staging folder, with the caps that only the data can show.
struct Unpack
{
    // Set by unpack, which owns the reader and clears this pointer when it finishes.
    archive *reader = nullptr;
    archive *writer = nullptr;
    const ExtractLimits &limits;
    const QString &archiveName;
    const QString &archivePath;
    const QString &stagingRoot;
    const TransferControl &control;
    // The archive's size on disk: the total for progress and the packed side of the overall ratio.
    qint64 archiveBytes = 0;
    EarlyRegister *early = nullptr; // the register is already being unpacked into the staging folder
    // Unpacked bytes of all entries so far. copyData and inflateBlocks both add to it, so one cap
    // covers both ways of unpacking.
    qint64 totalBytes = 0;
    std::chrono::steady_clock::time_point lastReport = {};
};

void throwIfCancelled(const TransferControl &control)
{
    if (control.isCancelled())
        throw EOperationCancelled(QStringLiteral("Extração cancelada pelo usuário."));
}

// Reports at most once every 250 ms, that is four times a second, measured in compressed bytes
// read. The closing report comes from Extract, which does not wait for the interval.
void reportProgress(Unpack &job)
{
    if (!job.control.progress)
        return;
    const auto clock = std::chrono::steady_clock::now();
    if (clock - job.lastReport < std::chrono::milliseconds(250))
        return;
    job.lastReport = clock;
    job.control.progress(archive_filter_bytes(job.reader, -1), job.archiveBytes);
}

// Logs the writer's own message, while the user is told only which entry failed.
[[noreturn]] void writeFailure(const Unpack &job, const QString &entry)
{
    qCWarning(lcTransfer) << "Writing entry" << entry << "of" << job.archiveName
                          << "failed:" << archive_error_string(job.writer);
    fail(QStringLiteral("Não foi possível extrair a entrada %1 do arquivo compactado.").arg(shown(entry)));
}

void checkRatio(const ExtractLimits &limits, qint64 unpacked, qint64 packed)
{
    if (limits.ratioExceeded(unpacked, packed))
        fail(QStringLiteral("O arquivo compactado excede a taxa de compressão permitida."));
}

// Moves one entry's data from reader to writer block by block. The limits are checked before each
// block is written, so the block that breaks one never reaches the disk.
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
            corrupt(job.archiveName, job.reader);
        entryBytes += qint64(size);
        job.totalBytes += qint64(size);
        // The end position is tested as well as the count, because a block may lie far into the
        // file: a few bytes at a huge offset would still make a huge file.
        if (job.totalBytes > job.limits.maxTotalBytes || offset + qint64(size) > job.limits.maxTotalBytes)
            fail(QStringLiteral("O arquivo compactado excede o tamanho permitido."));
        const qint64 packed = archive_filter_bytes(job.reader, -1) - packedStart;
        // A small entry may come entirely from a block that was already read and then shows 0
        // packed bytes. Counted as at least 64 KiB, a 256 KiB entry has a ratio of 4 and not an
        // endless one.
        checkRatio(job.limits, entryBytes, std::max<qint64>(packed, qint64(ReadBlockBytes)));
        // Sums over all entries, which catches many small ones that each stay under the floor used
        // above.
        checkRatio(job.limits, job.totalBytes, job.archiveBytes);
        if (archive_write_data_block(job.writer, buffer, size, offset) != ARCHIVE_OK)
            writeFailure(job, entry);
        throwIfCancelled(job.control);
        reportProgress(job);
    }
}

// Unpacks the register from its blocks, taking over what was begun during the download where there
// is such a job. The size is known from the index, so the limits are checked once, before any data
// is unpacked.
void inflateBlocks(Unpack &job, const BlockedRegister &blocked, const QString &entry)
{
    const BlockInflater::Entry &data = blocked.entry;
    job.totalBytes += data.size;
    if (job.totalBytes > job.limits.maxTotalBytes)
        fail(QStringLiteral("O arquivo compactado excede o tamanho permitido."));
    checkRatio(job.limits, data.size, blocked.packedSize);
    checkRatio(job.limits, job.totalBytes, job.archiveBytes);
    // The register's place in the archive is added, so that the figure fits the scale
    // reportProgress uses: data at 1000 with 500 packed bytes done reports 1500.
    const auto progress = [&job, &data](qint64 packedDone) {
        if (job.control.progress)
            job.control.progress(data.dataOffset + packedDone, job.archiveBytes);
    };
    const QString target = job.stagingRoot + u'/' + entry;
    if (job.early) {
        const auto early = job.early->finish(data.modified, job.control, progress);
        if (early == BlockInflater::Outcome::Done)
            return;
        // Cancellation has to end here; falling through would start the whole register again.
        if (early == BlockInflater::Outcome::Cancelled)
            throw EOperationCancelled(QStringLiteral("Extração cancelada pelo usuário."));
        // Unpacked again from the archive on disk, which gives the reason for the user.
        qCInfo(lcTransfer) << "Unpacking" << entry << "during the download failed:" << job.early->detail();
        // What the failed attempt left under this name goes before the second attempt writes
        // there.
        QFile::remove(target);
    }
    BlockInflater inflater(job.archivePath, data);
    const auto outcome = inflater.inflateInto(target, job.control, progress);
    if (outcome == BlockInflater::Outcome::Done)
        return;
    qCWarning(lcTransfer) << "Inflating" << entry << "of" << job.archiveName
                          << "failed:" << inflater.detail();
    // Done has returned already, so after cancellation and write failures the remaining outcomes
    // are put down to damaged data.
    if (outcome == BlockInflater::Outcome::Cancelled)
        throw EOperationCancelled(QStringLiteral("Extração cancelada pelo usuário."));
    if (outcome == BlockInflater::Outcome::WriteFailed)
        fail(
            QStringLiteral("Não foi possível extrair a entrada %1 do arquivo compactado.").arg(shown(entry)));
    refuse(job.archiveName, QStringLiteral("os dados da entrada %1 estão danificados").arg(shown(entry)));
}

// Writes one planned entry below the staging folder, in the order libarchive requires: header,
// data, finish.
void writeEntry(Unpack &job, archive_entry *entry, const PlannedEntry &planned, const Plan &plan)
{
    // The blocked register bypasses the libarchive writer. Its data stays unread in the reader,
    // which skips it when the next header is asked for.
    if (plan.blocked && !planned.folder && planned.relative == plan.registerName)
        return inflateBlocks(job, *plan.blocked, planned.relative);
    // Replaces the archive's own path with the planned one, so the writer only ever gets a path
    // built here.
    archive_entry_copy_pathname(entry,
                                QFile::encodeName(job.stagingRoot + u'/' + planned.relative).constData());
    archive_entry_set_perm(entry, planned.folder ? 0700 : 0600); // the register is its user's alone
    if (archive_write_header(job.writer, entry) != ARCHIVE_OK)
        writeFailure(job, planned.relative);
    if (!planned.folder)
        copyData(job, planned.relative);
    // Part of the work, such as setting the file's time, happens only on finishing, so its result
    // counts as much as that of the writes.
    if (archive_write_finish_entry(job.writer) != ARCHIVE_OK)
        writeFailure(job, planned.relative);
}

// Opens the archive again, since a libarchive reader goes through it only once, and holds each
// entry against the plan before writing it.
void unpack(Unpack &job, const Plan &plan)
{
    const ReadHandle reader = openArchive(job.archivePath, job.archiveName);
    job.reader = reader.get();
    // Entry names are checked and prefixed here, so the absolute staging prefix is expected; the
    // staging path is canonical, so no link lies on it.
    archive_write_disk_set_options(job.writer, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    qsizetype index = 0;
    for (;;) {
        archive_entry *entry = nullptr;
        const int status = archive_read_next_header(job.reader, &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK)
            corrupt(job.archiveName, job.reader);
        bool safe = false;
        const QString relative = ArchivePath::normalized(entryName(entry), &safe);
        // Skips what planEntry left out of the plan, without advancing index.
        if (relative.isEmpty())
            continue;
        // The file cannot change under us unnoticed: the second pass must walk what the first planned.
        if (!safe || index >= plan.entries.size() || plan.entries.at(index).relative != relative)
            corrupt(job.archiveName, job.reader);
        writeEntry(job, entry, plan.entries.at(index++), plan);
    }
    // Every planned entry must have come by; an archive that now ends early is refused like one
    // whose entries changed.
    if (index != plan.entries.size())
        corrupt(job.archiveName, job.reader);
    // The writer puts off some folder attributes until it is closed, so an error may show only
    // now. There is no single entry to name, hence the empty string.
    if (archive_write_close(job.writer) != ARCHIVE_OK)
        writeFailure(job, QString());
    // The reader is freed on return, and job lives on in Extract.
    job.reader = nullptr;
}

} // namespace

void ZipExtractor::Extract()
{
    const QFileInfo archiveInfo(m_archive);
    // A link is refused even when it leads to a file; an empty name is tested on its own.
    if (m_archive.isEmpty() || !archiveInfo.isFile() || archiveInfo.isSymLink())
        fail(QStringLiteral("Arquivo compactado não encontrado: %1.").arg(m_archive));
    const QFileInfo baseInfo(m_baseDir);
    if (m_baseDir.isEmpty() || !baseInfo.isDir())
        fail(QStringLiteral("Diretório de destino não encontrado: %1.").arg(m_baseDir));
    // Resolves links in the target once, so that the collision check, the staging folder and the
    // final move all work on the same real path.
    const QString base = baseInfo.canonicalFilePath();
    const QString archiveName = archiveInfo.fileName();
    const QString archivePath = archiveInfo.absoluteFilePath();

    const Plan plan = planArchive(archivePath, archiveName, m_limits, m_register);
    // Done before staging, so a refusal here has created nothing in the target.
    checkCollisions(plan, base);
    if (plan.entries.isEmpty())
        return;

    // Waits until the archive has been accepted, so a refused one does not touch the target even
    // to tidy it.
    StagingFolder::removeAbandoned(base);
    // The early register's folder is this extraction's when the archive confirms what it began on.
    QString stagingRoot = m_early && plan.blocked ? m_early->stagingFor(plan.blocked->entry) : QString();
    // An empty path means that there is no early register, or that it does not belong to this
    // archive; the register is then unpacked afresh.
    EarlyRegister *early = stagingRoot.isEmpty() ? nullptr : m_early;
    // Its folder goes with this extraction, whatever the outcome: only what was moved out stays.
    const auto discardEarly = qScopeGuard([this] {
        if (m_early)
            m_early->discard();
    });
    // An unconfirmed early register is dropped right away and not kept until the extraction ends.
    if (m_early && !early)
        m_early->discard();
    // Declared before the writer, so it is destroyed after it: the writer closes its files first,
    // and then the folder goes with whatever was not moved out. This holds for exceptions as well.
    std::optional<StagingFolder::Folder> staging;
    if (!early) {
        staging.emplace(base);
        if (!staging->isValid())
            fail(QStringLiteral("Não foi possível criar a pasta temporária de extração em %1.")
                     .arg(m_baseDir));
        stagingRoot = staging->root();
    }

    const WriteHandle writer(archive_write_disk_new());
    if (!writer)
        fail(QStringLiteral("Falha ao iniciar a extração do arquivo compactado."));
    // The values follow the order of the fields in Unpack; the reader stays null until unpack
    // opens it, and the counters keep their defaults.
    Unpack job{nullptr,     writer.get(), m_limits,           archiveName, archivePath,
               stagingRoot, m_control,    archiveInfo.size(), early};
    unpack(job, plan);
    throwIfCancelled(m_control); // the last chance before anything moves into place

    // Only top-level items are moved, since folders take their contents along. The register's name
    // is passed because it alone may replace something in the target.
    StagedMove::run(stagingRoot, base, plan.topLevel, plan.registerName);
    // Done equals total here, so the caller sees a full bar even if the last timed report was held
    // back.
    if (m_control.progress)
        m_control.progress(job.archiveBytes, job.archiveBytes);
    qCInfo(lcTransfer) << "Extracted" << plan.entries.size() << "entries," << job.totalBytes << "bytes, from"
                       << archiveName
                       << (early          ? "(the register unpacked during the download)"
                           : plan.blocked ? "(the register in parallel blocks)"
                                          : "(one stream per entry)");
}
