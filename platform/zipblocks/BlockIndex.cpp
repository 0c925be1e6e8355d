/*
 * Stores the packed size of each block of an entry in a ZIP extra field, and reads it back.
 * extraField() writes the field and find() parses it, checking its form alone; describes() then
 * compares the index with the entry's real sizes. Numbers are little-endian: id 2 bytes, length 2,
 * version 1, block size 4, count 4, then 4 per block.
 */
#include "BlockIndex.h"

#include <utility>

namespace {

constexpr quint8 Version = 1;
constexpr qint64 HeaderBytes = 1 + 4 + 4;
constexpr qint64 FieldHeaderBytes = 4;
constexpr qint64 MaxFieldData = 0xffff;

quint32 le(const QByteArray &data, qint64 at, int bytes)
{
    // Starts from the last byte: 34 12 gives 0x1234.
    quint32 value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | uchar(data[at + i]);
    return value;
}

void putLe(QByteArray &out, quint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

} // namespace

BlockIndex::BlockIndex(quint32 blockSize, QList<quint32> packedSizes)
    : m_blockSize(blockSize), m_packedSizes(std::move(packedSizes))
{
}

qint64 BlockIndex::contentBytes(qsizetype i, qint64 size) const
{
    // With blocks of 100 and a size of 250, blocks 0 and 1 hold 100 and block 2 holds 50.
    return i + 1 < count() ? qint64(m_blockSize) : size - qint64(m_blockSize) * (count() - 1);
}

QByteArray BlockIndex::extraField(qint64 room) const
{
    // Three blocks need 9 + 12 = 21 bytes, 25 with the field header. An index too large for the
    // field or the room gives an empty array.
    const qint64 data = HeaderBytes + 4 * qint64(count());
    if (data > MaxFieldData || FieldHeaderBytes + data > room)
        return {};
    QByteArray out;
    out.reserve(FieldHeaderBytes + data);
    putLe(out, ExtraId, 2);
    putLe(out, quint32(data), 2);
    putLe(out, Version, 1);
    putLe(out, m_blockSize, 4);
    putLe(out, quint32(count()), 4);
    for (const quint32 packed : m_packedSizes)
        putLe(out, packed, 4);
    return out;
}

BlockIndex::Lookup BlockIndex::find(const QByteArray &extraFields, BlockIndex *index)
{
    for (qint64 at = 0; at + FieldHeaderBytes <= extraFields.size();) {
        const quint32 id = le(extraFields, at, 2);
        const qint64 bytes = le(extraFields, at + 2, 2);
        const qint64 data = at + FieldHeaderBytes;
        if (data + bytes > extraFields.size())
            return Lookup::Absent; // the directory's own check reports a cut field
        if (id != ExtraId) {
            at = data + bytes;
            continue;
        }
        if (bytes < HeaderBytes || le(extraFields, data, 1) != Version)
            return Lookup::Malformed;
        const quint32 blockSize = le(extraFields, data + 1, 4);
        const qint64 count = le(extraFields, data + 5, 4);
        // The exact length match keeps the loop below inside the field. *index stays untouched
        // unless Found is returned.
        if (blockSize == 0 || blockSize > MaxBlockBytes || count == 0 || bytes != HeaderBytes + 4 * count)
            return Lookup::Malformed;
        QList<quint32> packed;
        packed.reserve(count);
        for (qint64 i = 0; i < count; ++i)
            packed.append(le(extraFields, data + HeaderBytes + 4 * i, 4));
        *index = BlockIndex(blockSize, std::move(packed));
        return Lookup::Found;
    }
    return Lookup::Absent;
}

bool BlockIndex::describes(qint64 size, qint64 packed) const
{
    if (m_blockSize == 0 || count() == 0 || size < 0)
        return false;
    // Every block but the last is full; the last holds the rest, possibly nothing.
    const qint64 full = qint64(m_blockSize) * (count() - 1);
    // Three blocks of 100 fit sizes 200 to 300.
    if (size < full || size > full + qint64(m_blockSize))
        return false;
    qint64 sum = 0;
    for (const quint32 p : m_packedSizes) {
        if (p == 0)
            return false;
        sum += p;
    }
    return sum == packed;
}
