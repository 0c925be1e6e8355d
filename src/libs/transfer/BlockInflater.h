#pragma once

#include "BlockIndex.h"
#include "TransferControl.h"
#include "ZipDirectory.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class ArchiveArrival;

// Inflates a deflated ZIP entry that carries a BlockIndex into a new file, its blocks on several threads
// at once. Every block must inflate on its own to exactly its share of the content and end where the
// index says, on a block boundary and byte-aligned (so that reading the blocks as one stream would give
// the same bytes), and the whole must match the entry's CRC-32; anything else is damage.
class BlockInflater
{
public:
    struct Entry
    {
        qint64 dataOffset = 0; // in the archive
        qint64 size = 0;
        quint32 crc = 0;
        qint64 modified = -1; // seconds since the epoch, or -1 to leave the file's own time
        BlockIndex index;
    };
    enum class Outcome { Done, Damaged, ReadFailed, WriteFailed, Cancelled };

    // The entry of a directory record, when the record carries a block index (Absent when it has none)
    // and that index fits a plain deflated entry of the record's sizes (Malformed otherwise: the blocks
    // of a forged or broken archive cannot be trusted). The time is left unknown.
    static BlockIndex::Lookup entryOf(const ZipDirectory::Record &record, Entry *entry);

    static constexpr int MaxThreads = 16;

    BlockInflater(QString archivePath, Entry entry);
    ~BlockInflater(); // threads still at work stop after their block
    BlockInflater(const BlockInflater &) = delete;
    BlockInflater &operator=(const BlockInflater &) = delete;

    // Creates target, which must not exist, and fills it. The file is left as it stands when the
    // outcome is not Done: it lies in the caller's staging folder. progress gets the entry's deflated
    // bytes done, on the calling thread, a few times a second.
    Outcome inflateInto(const QString &target, const TransferControl &control,
                        const std::function<void(qint64 packedDone)> &progress);

    // The same in two steps, so that the work can begin while the archive still downloads: with an
    // arrival (which must outlive this), each block is read only once its bytes are in the file.
    // start() creates target and sets the threads going: Done, or why they could not start.
    Outcome start(const QString &target, ArchiveArrival *arrival = nullptr, int threads = MaxThreads);
    // Waits for the blocks, passing on a cancel, and checks the whole against the entry's CRC-32.
    Outcome finish(const TransferControl &control, const std::function<void(qint64 packedDone)> &progress);

    const Entry &entry() const { return m_entry; }
    // The time the file takes once whole, when it was not known at the start.
    void setModified(qint64 modified) { m_entry.modified = modified; }
    // What went wrong, for the log.
    QByteArray detail() const { return m_detail; }

private:
    struct Running;

    QString m_archivePath;
    Entry m_entry;
    QByteArray m_detail;
    std::unique_ptr<Running> m_running;
};
