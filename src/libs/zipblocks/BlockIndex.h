#pragma once

#include <QByteArray>
#include <QList>

// Where each block of a ZIP entry deflated in independent blocks begins, so that a reader can inflate
// the blocks at once. It is kept in an extra field of the entry's central directory record, which other
// readers skip: for them the blocks joined are one ordinary deflate stream.
//
// Field data, little-endian: u8 version (1), u32 content bytes of every block but the last, u32 block
// count, then the deflated size of each block as u32. Every block but the last ends on a byte boundary
// after a sync flush and refers to nothing before its own start; the last one ends the stream.
class BlockIndex
{
public:
    static constexpr quint16 ExtraId = 0x6b62;
    // Bounds what one reading thread holds for a block.
    static constexpr quint32 MaxBlockBytes = 1024 * 1024;

    BlockIndex() = default;
    BlockIndex(quint32 blockSize, QList<quint32> packedSizes);

    quint32 blockSize() const { return m_blockSize; }
    const QList<quint32> &packedSizes() const { return m_packedSizes; }
    qsizetype count() const { return m_packedSizes.size(); }
    // Content bytes of block i of an entry of size bytes.
    qint64 contentBytes(qsizetype i, qint64 size) const;

    // The whole extra field (id, length, data), or empty when it does not fit in room bytes.
    QByteArray extraField(qint64 room) const;

    enum class Lookup { Absent, Found, Malformed };
    // Looks for the index among the extra fields of a central directory record.
    static Lookup find(const QByteArray &extraFields, BlockIndex *index);

    // Whether the blocks cover exactly an entry of size bytes deflated into packed bytes.
    bool describes(qint64 size, qint64 packed) const;

private:
    quint32 m_blockSize = 0;
    QList<quint32> m_packedSizes;
};
