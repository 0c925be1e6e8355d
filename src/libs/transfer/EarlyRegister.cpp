#include "EarlyRegister.h"

#include "BlockIndex.h"
#include "StagingFolder.h"
#include "TransferLog.h"
#include "ZipDirectory.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <utility>

namespace {

// The end record with the longest comment, as the directory's reader looks for it, and room for the
// directory of a register of many blocks (4 bytes a block in the index); an archive whose directory
// lies further back is simply unpacked after the download.
constexpr qint64 TailBytes = qint64{128} * 1024;
// Blocks arrive at the pace of the network: a few threads keep up without crowding the download.
constexpr int EarlyThreads = 8;

bool sameBlocks(const BlockInflater::Entry &a, const BlockInflater::Entry &b)
{
    return a.dataOffset == b.dataOffset && a.size == b.size && a.crc == b.crc &&
           a.index.blockSize() == b.index.blockSize() && a.index.packedSizes() == b.index.packedSizes();
}

} // namespace

EarlyRegister::EarlyRegister(QString baseDir, QString registerName, ExtractLimits limits)
    : m_baseDir(std::move(baseDir)), m_registerName(std::move(registerName)), m_limits(limits)
{
}

EarlyRegister::~EarlyRegister()
{
    discard();
}

qint64 EarlyRegister::tailWanted(qint64 size) const
{
    return !m_registerName.isEmpty() && size >= 2 * TailBytes ? TailBytes : 0;
}

void EarlyRegister::takeTail(QByteArray tail, qint64 size)
{
    if (tail.size() != tailWanted(size))
        return;
    m_tail = std::move(tail);
    m_size = size;
}

void EarlyRegister::landing(const QString &file)
{
    m_file = file;
}

void EarlyRegister::landed(qint64 bytes)
{
    m_landed = bytes;
    m_arrival.advance(bytes);
    // The local header at the start must be in the file before the directory can be checked.
    if (!m_tried && !m_tail.isEmpty() && bytes >= std::min(m_size, TailBytes)) {
        m_tried = true;
        // On the download's disk thread: whatever goes wrong here only costs the head start.
        try {
            begin();
        } catch (const std::exception &error) {
            qCWarning(lcTransfer) << "The register could not be unpacked during the download:"
                                  << error.what();
            discard();
        }
    }
}

void EarlyRegister::ended()
{
    m_arrival.end();
}

// The register as the archive's directory describes it, read from the tail and from what has landed;
// nothing when anything about it is not what the extraction would inflate in blocks.
std::optional<BlockInflater::Entry> EarlyRegister::registerEntry() const
{
    QFile file(m_file);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 tailStart = m_size - m_tail.size();
    const ZipDirectory::Reader reader = [&](qint64 at, qint64 bytes) {
        if (at >= tailStart)
            return m_tail.mid(at - tailStart, bytes);
        if (at + bytes <= m_landed && file.seek(at))
            return file.read(bytes);
        return QByteArray();
    };
    const ZipDirectory directory = ZipDirectory::read(reader, m_size, m_limits.maxEntries);
    const qsizetype at = directory.error.isEmpty() ? directory.names.indexOf(m_registerName.toUtf8()) : -1;
    if (at < 0)
        return std::nullopt;
    const ZipDirectory::Record &record = directory.records.at(at);
    BlockInflater::Entry entry;
    if (BlockInflater::entryOf(record, &entry) != BlockIndex::Lookup::Found)
        return std::nullopt;
    // The extraction's own caps, so that no early work goes where the extraction would refuse to.
    const auto packed = qint64(record.packedSize);
    if (packed <= 0 || entry.size > m_limits.maxTotalBytes || m_limits.ratioExceeded(entry.size, packed))
        return std::nullopt;
    return entry;
}

void EarlyRegister::begin()
{
    const std::optional<BlockInflater::Entry> entry = registerEntry();
    const QFileInfo base(m_baseDir);
    if (!entry || !base.isDir()) {
        qCInfo(lcTransfer)
            << "The archive's end does not describe a register in blocks: unpacked after the download";
        return;
    }
    auto staging = std::make_unique<StagingFolder::Folder>(base.canonicalFilePath());
    if (!staging->isValid())
        return;
    auto inflater = std::make_unique<BlockInflater>(m_file, *entry);
    if (inflater->start(staging->root() + u'/' + m_registerName, &m_arrival, EarlyThreads) !=
        BlockInflater::Outcome::Done) {
        qCInfo(lcTransfer) << "The register could not be unpacked during the download:" << inflater->detail();
        return;
    }
    m_staging = std::move(staging);
    m_inflater = std::move(inflater);
}

QString EarlyRegister::stagingFor(const BlockInflater::Entry &entry) const
{
    return m_inflater && sameBlocks(m_inflater->entry(), entry) ? m_staging->root() : QString();
}

BlockInflater::Outcome EarlyRegister::finish(qint64 modified, const TransferControl &control,
                                             const std::function<void(qint64)> &progress)
{
    if (!m_inflater)
        return BlockInflater::Outcome::ReadFailed;
    m_inflater->setModified(modified);
    return m_inflater->finish(control, progress);
}

void EarlyRegister::discard()
{
    m_arrival.end();
    m_inflater.reset();
    m_staging.reset();
}

QByteArray EarlyRegister::detail() const
{
    return m_inflater ? m_inflater->detail() : QByteArray();
}
