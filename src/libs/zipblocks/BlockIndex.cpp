/*
 * Writes and reads the extra field that lists the deflated block sizes, and checks such a list
 * against an entry's two sizes. The paths are separate: extraField() serialises a list held in
 * memory, while find() rebuilds one from a directory record. find() only proves the field
 * consistent in itself; whether its blocks fit the entry is settled by describes(), so a reader
 * needs both before it computes offsets from the sizes.
 */
#include "BlockIndex.h"

#include <QtEndian>

#include <utility>

namespace {

constexpr quint8 Version = 1;
constexpr qint64 HeaderBytes = 1 + 4 + 4;
constexpr qint64 FieldHeaderBytes = 4;
constexpr qint64 MaxFieldData = 0xffff;

// The offset may be unaligned. The caller must have checked that sizeof(T) bytes remain from at
// on.
template <typename T> quint32 le(const QByteArray &data, qint64 at)
{
    return qFromLittleEndian<T>(data.constData() + at);
}

template <typename T> void putLe(QByteArray &out, quint32 value)
{
    char bytes[sizeof(T)];
    qToLittleEndian<T>(T(value), bytes);
    out.append(bytes, sizeof(T));
}

} // namespace

BlockIndex::BlockIndex(quint32 blockSize, QList<quint32> packedSizes)
    : m_blockSize(blockSize), m_packedSizes(std::move(packedSizes))
{
}

qint64 BlockIndex::contentBytes(qsizetype i, qint64 size) const
{
    // Three blocks of 100 over 250 bytes give 100, 100 and 50.
    return i + 1 < count() ? qint64(m_blockSize) : size - qint64(m_blockSize) * (count() - 1);
}

QByteArray BlockIndex::extraField(qint64 room) const
{
    const qint64 data = HeaderBytes + 4 * qint64(count());
    // Data holds at most 65535 bytes, so 16381 blocks fit (9 + 4 * 16381 = 65533) and one more
    // gives an empty result, never a shortened list.
    if (data > MaxFieldData || FieldHeaderBytes + data > room)
        return {};
    QByteArray out;
    out.reserve(FieldHeaderBytes + data);
    putLe<quint16>(out, ExtraId);
    putLe<quint16>(out, quint32(data));
    putLe<quint8>(out, Version);
    putLe<quint32>(out, m_blockSize);
    putLe<quint32>(out, quint32(count()));
    for (const quint32 packed : m_packedSizes)
        putLe<quint32>(out, packed);
    return out;
}

BlockIndex::Lookup BlockIndex::find(const QByteArray &extraFields, BlockIndex *index)
{
    // Each skipped field advances by at least its 4-byte header, so a field of zero length cannot
    // stall the loop.
    for (qint64 at = 0; at + FieldHeaderBytes <= extraFields.size();) {
        const quint32 id = le<quint16>(extraFields, at);
        const qint64 bytes = le<quint16>(extraFields, at + 2);
        const qint64 data = at + FieldHeaderBytes;
        if (data + bytes > extraFields.size())
            return Lookup::Absent; // the directory's own check reports a cut field
        if (id != ExtraId) {
            at = data + bytes;
            continue;
        }
        if (bytes < HeaderBytes || le<quint8>(extraFields, data) != Version)
            return Lookup::Malformed;
        const quint32 blockSize = le<quint32>(extraFields, data + 1);
        const qint64 count = le<quint32>(extraFields, data + 5);
        // The exact length match ties count to the 16-bit field length before anything is reserved
        // or read.
        if (blockSize == 0 || blockSize > MaxBlockBytes || count == 0 || bytes != HeaderBytes + 4 * count)
            return Lookup::Malformed;
        QList<quint32> packed;
        packed.reserve(count);
        for (qint64 i = 0; i < count; ++i)
            packed.append(le<quint32>(extraFields, data + HeaderBytes + 4 * i));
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
    // With blocks of 100, a size of 200 passes with two blocks or with three, the third then being
    // empty.
    if (size < full || size > full + qint64(m_blockSize))
        return false;
    qint64 sum = 0;
    for (const quint32 p : m_packedSizes) {
        // Even an empty deflate stream takes some bytes.
        if (p == 0)
            return false;
        sum += p;
    }
    return sum == packed;
}
