#pragma once

#include "BlockIndex.h"
#include "TransferControl.h"

#include <QByteArray>
#include <QString>

#include <functional>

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

    BlockInflater(QString archivePath, Entry entry);

    // Creates target, which must not exist, and fills it. The file is left as it stands when the
    // outcome is not Done: it lies in the caller's staging folder. progress gets the entry's deflated
    // bytes done, on the calling thread, a few times a second.
    Outcome inflateInto(const QString &target, const TransferControl &control,
                        const std::function<void(qint64 packedDone)> &progress);
    // What went wrong, for the log.
    QByteArray detail() const { return m_detail; }

private:
    QString m_archivePath;
    Entry m_entry;
    QByteArray m_detail;
};
