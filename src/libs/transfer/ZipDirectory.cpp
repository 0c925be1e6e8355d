/*
 * Finds a ZIP file's end record, reads the central directory it points to and turns each directory
 * record into a raw name and a Record. Every byte comes through a Reader, so a file and any other
 * source take the same path. The end record, or its Zip64 counterpart, gives a Span; the span is
 * bounded before the directory is loaded, then its records are parsed in sequence. Last,
 * checkTiling compares them with the local headers and fills in each dataOffset. A failure at any
 * step returns a result that holds only the error.
 */
#include "ZipDirectory.h"

#include "ZipFormat.h"

#include <QIODevice>

#include <algorithm>

namespace {

using namespace ZipFormat;

// A directory entry holds at most three 64 KiB fields; this bounds what is read into memory.
constexpr qint64 MaxDirectoryBytes = qint64(256) * 1024 * 1024;

// Reads a little-endian number by starting at its highest byte: the bytes 34 12 give 0x12, then
// 0x12 << 8 | 0x34 = 0x1234. It checks no bounds, so callers make sure that at + bytes lies inside
// data.
quint64 le(const QByteArray &data, qint64 at, int bytes)
{
    quint64 value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | uchar(data[at + i]);
    return value;
}

using Reader = ZipDirectory::Reader;

// Answers a negative position or length with nothing, which callers see as a short read and
// refuse.
QByteArray readAt(const Reader &file, qint64 at, qint64 bytes)
{
    if (at < 0 || bytes < 0)
        return {};
    return file(at, bytes);
}

// Starts from a fresh result, so names and records parsed before the failure never reach the
// caller.
ZipDirectory failed(const QString &why)
{
    ZipDirectory result;
    result.error = why;
    return result;
}

// Where the central directory lies and how many records it should hold, as the end record claims;
// nothing in it is verified until read() checks it.
struct Span
{
    qint64 offset = -1;
    qint64 size = 0;
    quint64 count = 0;
};

// The last end record whose comment reaches exactly to the end of the file.
qint64 findEnd(const QByteArray &tail)
{
    // Goes backwards from the last place a whole record fits; a tail shorter than EndBytes gives a
    // negative start and no pass at all. The comment length rules out a signature that merely
    // occurs inside a comment: in a 30-byte tail, a 22-byte record at 0 needs a comment of exactly
    // 8 bytes.
    for (qint64 at = tail.size() - EndBytes; at >= 0; --at) {
        if (le(tail, at, 4) == EndSignature && at + EndBytes + qint64(le(tail, at + 20, 2)) == tail.size())
            return at;
    }
    return -1;
}

// The locator sits directly before the ordinary end record and holds the position of the Zip64
// one. Span is written only once both signatures match.
bool readZip64(const Reader &file, qint64 endAt, Span *span)
{
    const QByteArray locator = readAt(file, endAt - Zip64LocatorBytes, Zip64LocatorBytes);
    if (locator.size() != Zip64LocatorBytes || le(locator, 0, 4) != Zip64LocatorSignature)
        return false;
    // Clearing the top bit keeps the 64-bit value from turning negative as a qint64; a position
    // past the end then just reads short.
    const QByteArray end = readAt(file, qint64(le(locator, 8, 8) & 0x7fffffffffffffff), Zip64EndBytes);
    if (end.size() != Zip64EndBytes || le(end, 0, 4) != Zip64EndSignature)
        return false;
    span->count = le(end, 32, 8);
    span->size = qint64(le(end, 40, 8) & 0x7fffffffffffffff);
    span->offset = qint64(le(end, 48, 8) & 0x7fffffffffffffff);
    return true;
}

// Sizes and offset that did not fit 32 bits are in the Zip64 extra field, in this order.
bool readZip64Extra(ZipDirectory::Record *record)
{
    const QByteArray &extra = record->extra;
    for (qint64 at = 0; at + 4 <= extra.size();) {
        const qint64 id = qint64(le(extra, at, 2));
        const qint64 bytes = qint64(le(extra, at + 2, 2));
        if (at + 4 + bytes > extra.size())
            return false;
        // The first Zip64 field decides the result; fields with other ids are stepped over.
        if (id == Zip64ExtraId) {
            qint64 field = at + 4;
            // Only values at the 32-bit marker are stored in the field, so one that fitted
            // consumes no bytes. If only headerOffset is at the marker, it is read from the first
            // 8 bytes.
            const auto take = [&](quint64 *value) {
                if (*value != InZip64)
                    return true;
                if (field + 8 > at + 4 + bytes)
                    return false;
                *value = le(extra, field, 8);
                field += 8;
                return true;
            };
            return take(&record->size) && take(&record->packedSize) && take(&record->headerOffset);
        }
        at += 4 + bytes;
    }
    // Without a Zip64 field, a packed size or offset still at its marker leaves the entry's place
    // unknown, so the record counts as malformed.
    return record->packedSize != InZip64 && record->headerOffset != InZip64;
}

// The local entries must follow each other from the start of the file to the directory, with nothing
// hidden between them: a reader that walks local headers then sees what the directory lists.
QString checkTiling(const Reader &file, const QByteArrayList &names, qint64 directoryAt,
                    QList<ZipDirectory::Record> &records)
{
    QString disagree = QStringLiteral("as entradas não conferem com o diretório central");
    // Sorts indices and not the records, because names, records and the caller's walk all rely on
    // directory order.
    QList<qsizetype> order(records.size());
    for (qsizetype i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return records.at(a).headerOffset < records.at(b).headerOffset;
    });
    // A data descriptor (12 to 24 bytes) may follow an entry whose sizes come after its data.
    const auto fits = [](quint64 gap, bool descriptor) {
        return gap == 0 || (descriptor && (gap == 12 || gap == 16 || gap == 20 || gap == 24));
    };
    // Where the next local header must start. Beginning at 0 means that nothing may precede the
    // first entry.
    quint64 expected = 0;
    bool descriptor = false;
    for (const qsizetype i : order) {
        ZipDirectory::Record &record = records[i];
        // The order test comes first so that the unsigned subtraction cannot wrap. It also refuses
        // two records that share one local header, as expected has already moved past it.
        if (record.headerOffset < expected || !fits(record.headerOffset - expected, descriptor))
            return disagree;
        const QByteArray local = readAt(file, qint64(record.headerOffset), LocalHeaderBytes);
        if (local.size() != LocalHeaderBytes || le(local, 0, 4) != LocalSignature)
            return disagree;
        const qint64 nameBytes = qint64(le(local, 26, 2));
        if (readAt(file, qint64(record.headerOffset) + LocalHeaderBytes, nameBytes) != names.at(i))
            return disagree;
        if (record.packedSize > quint64(directoryAt)) // also keeps the sum below from wrapping
            return disagree;
        // The local extra field may differ in length from the directory's, so its length is taken
        // from the local header. A header at 0 with a 5-byte name, no extra field and 100 packed
        // bytes gives data at 30 + 5 = 35 and the next entry at 135, or at 151 after a 16-byte
        // descriptor.
        record.dataOffset = record.headerOffset + LocalHeaderBytes + quint64(nameBytes) + le(local, 28, 2);
        expected = record.dataOffset + record.packedSize;
        if (expected > quint64(directoryAt))
            return disagree;
        descriptor = (record.flags & SizesAfterData) != 0;
    }
    // The last entry must reach the directory under the same rule; with no entries, the directory
    // must start at 0.
    if (!fits(quint64(directoryAt) - expected, descriptor))
        return disagree;
    return {};
}

} // namespace

ZipDirectory ZipDirectory::read(QIODevice &file, qint64 maxEntries)
{
    // A failed seek looks like an empty read, so the parser has a single kind of failure to
    // handle.
    const Reader reader = [&file](qint64 at, qint64 bytes) {
        return file.seek(at) ? file.read(bytes) : QByteArray();
    };
    return read(reader, file.size(), maxEntries);
}

ZipDirectory ZipDirectory::read(const Reader &file, qint64 size, qint64 maxEntries)
{
    const QString missing = QStringLiteral("o registro final do arquivo (diretório central) está ausente");
    // The end record plus its longest comment is the furthest back the record can start; a smaller
    // file is read whole.
    const qint64 tailBytes = std::min(size, EndBytes + MaxFieldBytes);
    const QByteArray tail = readAt(file, size - tailBytes, tailBytes);
    const qint64 endInTail = tail.size() == tailBytes ? findEnd(tail) : -1;
    if (endInTail < 0)
        return failed(missing);
    const qint64 endAt = size - tailBytes + endInTail;
    Span span{qint64(le(tail, endInTail + 16, 4)), qint64(le(tail, endInTail + 12, 4)),
              le(tail, endInTail + 10, 2)};
    // One field at its marker is enough to take all three from the Zip64 record.
    if (span.count == 0xffff || span.offset == InZip64 || span.size == InZip64) {
        if (!readZip64(file, endAt, &span))
            return failed(missing);
    }
    // Checked before the directory is loaded, so an excessive count costs no memory.
    if (span.count > quint64(maxEntries)) {
        ZipDirectory result = failed(QStringLiteral("o diretório central lista entradas demais"));
        result.tooManyEntries = true;
        return result;
    }
    if (span.offset < 0 || span.size < 0 || span.size > MaxDirectoryBytes || span.offset + span.size > endAt)
        return failed(QStringLiteral("o diretório central está fora do arquivo"));
    const QByteArray directory = readAt(file, span.offset, span.size);
    if (directory.size() != span.size)
        return failed(QStringLiteral("o diretório central está incompleto"));

    ZipDirectory result;
    qint64 at = 0;
    for (quint64 i = 0; i < span.count; ++i) {
        // Also catches a count higher than the records present, since the next one would start
        // past the end.
        if (at + CentralHeaderBytes > directory.size() || le(directory, at, 4) != CentralSignature)
            return failed(QStringLiteral("o diretório central está danificado"));
        const qint64 nameBytes = qint64(le(directory, at + 28, 2));
        // The name, extra field and comment follow the fixed part, so their three lengths lead to
        // the next record.
        const qint64 next = at + CentralHeaderBytes + nameBytes + qint64(le(directory, at + 30, 2)) +
                            qint64(le(directory, at + 32, 2));
        if (next > directory.size())
            return failed(QStringLiteral("o diretório central está danificado"));
        const QByteArray name = directory.mid(at + CentralHeaderBytes, nameBytes);
        if (name.contains('\0'))
            return failed(QStringLiteral("o nome de uma entrada contém um caractere nulo"));
        // The 0 is dataOffset, which only checkTiling can fill in from the local header.
        Record record{quint16(le(directory, at + 8, 2)),
                      quint16(le(directory, at + 10, 2)),
                      quint32(le(directory, at + 16, 4)),
                      le(directory, at + 20, 4),
                      le(directory, at + 24, 4),
                      le(directory, at + 42, 4),
                      0,
                      directory.mid(at + CentralHeaderBytes + nameBytes, qint64(le(directory, at + 30, 2)))};
        if (!readZip64Extra(&record))
            return failed(QStringLiteral("o diretório central está danificado"));
        // Both lists grow together, so one index serves for the name and its record.
        result.names.append(name);
        result.records.append(record);
        at = next;
    }
    // Bytes left over mean that the end record counts fewer records than the directory holds, or
    // gives it a wrong size.
    if (at != directory.size())
        return failed(QStringLiteral("o diretório central não confere com o registro final"));
    const QString tiling = checkTiling(file, result.names, span.offset, result.records);
    if (!tiling.isEmpty())
        return failed(tiling);
    return result;
}
