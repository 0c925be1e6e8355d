/*
 * Builds a ZIP archive in memory, field by field: the content is cut into blocks, each is deflated
 * as a raw stream of its own, and the results are joined into one entry. The packed size of each
 * block goes into the index, which travels as the extra field of the directory record. A requested
 * fault is injected at the step that produces the affected bytes or sizes, so the rest of the
 * archive stays regular. Local records and directory records grow in separate buffers, joined once
 * the offsets are known.
 */
#include "BlockZip.h"

#include "BlockIndex.h"
#include "TestFiles.h"

#include <QList>
#include <QtEndian>

#include <zlib.h>

namespace {

// Deflate refers back at most 32 KiB, so a longer dictionary would add nothing.
constexpr int Window = 32 * 1024;

class Le
{
public:
    Le &u16(quint16 v) { return put(v); }
    Le &u32(quint32 v) { return put(v); }
    Le &raw(const QByteArray &b)
    {
        bytes.append(b);
        return *this;
    }
    QByteArray bytes;

private:
    // Grows the buffer by the width of T and stores the value low byte first, so 0x0800 becomes 00
    // 08. The public overloads fix the width, whatever integer type the caller passes.
    template <typename T> Le &put(T v)
    {
        const qsizetype at = bytes.size();
        bytes.resize(at + qsizetype(sizeof(T)));
        qToLittleEndian(v, bytes.data() + at);
        return *this;
    }
};

// One raw deflate stream of input, primed with dictionary, ended by a sync flush or finished.
QByteArray deflated(const QByteArray &input, const QByteArray &dictionary, bool finish)
{
    z_stream z{};
    // Negative window bits select raw deflate, without the zlib header and checksum, which is the
    // form a ZIP entry holds.
    if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    if (!dictionary.isEmpty())
        deflateSetDictionary(&z, reinterpret_cast<const Bytef *>(dictionary.constData()),
                             uInt(dictionary.size()));
    // Everything must fit in a single deflate call. The 64 extra bytes leave room for the flush
    // marker, since deflateBound is meant for a finishing call.
    QByteArray out(qsizetype(deflateBound(&z, uLong(input.size()))) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
    z.avail_in = uInt(input.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    // A sync flush ends on a byte boundary without setting the final bit, so the next block can be
    // appended directly and the chain reads as one stream.
    const int rc = deflate(&z, finish ? Z_FINISH : Z_SYNC_FLUSH);
    out.truncate(out.size() - qsizetype(z.avail_out));
    deflateEnd(&z);
    return rc == (finish ? Z_STREAM_END : Z_OK) ? out : QByteArray();
}

// Content of 10 bytes with a blockSize of 4 gives parts of 4, 4 and 2. Empty content still gives
// one empty part, so a last block exists to end the stream. blockSize must be positive or the loop
// does not advance.
QList<QByteArray> cut(const QByteArray &content, qsizetype blockSize, BlockZip::Fault fault)
{
    QList<QByteArray> parts;
    for (qsizetype at = 0; at < content.size() || parts.isEmpty(); at += blockSize)
        parts.append(content.mid(at, blockSize));
    // The bytes move but keep their order, so the content and its CRC stay right and just the
    // block limits are wrong. A second part shorter than 100 bytes is moved whole.
    if (fault == BlockZip::Fault::UnevenBlocks && parts.size() > 1) {
        constexpr qsizetype Moved = 100;
        parts[0].append(parts[1].left(Moved));
        parts[1].remove(0, Moved);
    }
    return parts;
}

} // namespace

QString BlockZip::write(const QString &path, const QByteArray &name, const QByteArray &content,
                        qsizetype blockSize, Fault fault, const QByteArray &readMe)
{
    const QList<QByteArray> parts = cut(content, blockSize, fault);
    QByteArray data;
    QList<quint32> packed;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        bool finish = last && fault != Fault::NoFinalBlock;
        if (fault == Fault::FinalBlockFirst && i == 0)
            finish = true;
        // The dictionary is the end of the preceding content, so the chain still inflates from the
        // start, but a block taken alone lacks the bytes it refers to.
        const QByteArray dictionary =
            fault == Fault::PrimedBlocks && i > 0 ? parts.at(i - 1).right(Window) : QByteArray();
        QByteArray block = deflated(parts.at(i), dictionary, finish);
        if (block.isEmpty())
            return QStringLiteral("deflate failed");
        // Appended before the size is recorded, so the index and the entry's packed size both
        // count the extra byte.
        if (fault == Fault::TrailingByte && last)
            block.append('\0');
        data.append(block);
        packed.append(quint32(block.size()));
    }
    // The sum stays the same: sizes 500 and 400 become 499 and 401, so comparing totals does not
    // reveal the shift.
    if (fault == Fault::ShiftedBoundary && packed.size() > 1) {
        packed[0] -= 1;
        packed[1] += 1;
    }
    if (fault == Fault::SizesDisagree)
        packed.last() += 1;
    QByteArray index = BlockIndex(quint32(blockSize), packed).extraField(0xffff);
    if (fault == Fault::MalformedIndex)
        index[9] = char(index[9] + 1); // the count's low byte

    quint32 crc =
        quint32(crc32(0, reinterpret_cast<const Bytef *>(content.constData()), uInt(content.size())));
    if (fault == Fault::WrongCrc)
        crc ^= 1;
    struct Entry
    {
        QByteArray name;
        quint16 method;
        quint32 crc;
        QByteArray data;
        qsizetype size;
        QByteArray extra;
    };
    // Method 8 is deflate and 0 is stored; a stored entry has equal packed and unpacked sizes.
    QList<Entry> entries{{name, 8, crc, data, content.size(), index}};
    if (!readMe.isEmpty())
        entries.append(
            {"leia-me.txt",
             0,
             quint32(crc32(0, reinterpret_cast<const Bytef *>(readMe.constData()), uInt(readMe.size()))),
             readMe,
             readMe.size(),
             {}});

    // The DOS time packs hours, minutes and halved seconds, here 09:30:00. A fixed stamp keeps the
    // clock out of the archive's bytes.
    constexpr quint32 Time = (9 << 11) | (30 << 5);
    constexpr quint32 Date = ((2026 - 1980) << 9) | (1 << 5) | 5;
    Le zip;
    Le directory;
    for (const Entry &entry : entries) {
        // These fields have the same order in the local header and the directory record, so they
        // are built once and cannot disagree. The flag 0x0800 marks the name as UTF-8.
        Le head;
        head.u16(20).u16(0x0800).u16(entry.method).u16(Time).u16(Date);
        head.u32(entry.crc).u32(quint32(entry.data.size())).u32(quint32(entry.size));
        head.u16(quint16(entry.name.size()));
        // Taken before the local header is appended, because the directory must point at the
        // header's first byte.
        const quint32 offset = quint32(zip.bytes.size());
        zip.u32(0x04034b50).raw(head.bytes).u16(0).raw(entry.name).raw(entry.data);
        // The high byte 3 declares a Unix origin, which gives the upper half of the external
        // attributes the meaning of a file mode, here 0644.
        directory.u32(0x02014b50).u16(0x0300 | 20).raw(head.bytes).u16(quint16(entry.extra.size()));
        directory.u16(0)
            .u16(0)
            .u16(0)
            .u32(quint32(0100644) << 16)
            .u32(offset)
            .raw(entry.name)
            .raw(entry.extra);
    }
    // Read before the directory is appended, so it is the offset at which the directory starts.
    const quint32 central = quint32(zip.bytes.size());
    zip.raw(directory.bytes);
    zip.u32(0x06054b50).u16(0).u16(0).u16(quint16(entries.size())).u16(quint16(entries.size()));
    zip.u32(quint32(directory.bytes.size())).u32(central).u16(0);
    return TestFiles::write(path, zip.bytes) ? QString() : QStringLiteral("cannot write %1").arg(path);
}
