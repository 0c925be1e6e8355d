/*
 * Packs the bytes written into the device into the single entry of a ZIP archive. start writes a
 * local header with blank sizes; writeData then either deflates on the spot through m_inline or
 * fills m_block, which submit hands to the pool when full. drain takes the results back in
 * submission order and writes them on the calling thread, so the CRC, the totals and the archive
 * device are never touched by pool threads. finish comes last, after all content: it ends the
 * deflate stream, goes back to fill in the header and appends the directory. Once m_failed is set,
 * writeData and finish refuse to go on.
 */
#include "ZipStreamWriter.h"

#include "BlockIndex.h"
#include "Crc32.h"
#include "WorkerPool.h"
#include "ZipFormat.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QThreadPool>

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <cstring>

Q_LOGGING_CATEGORY(lcZipStream, "redf.register.zip")

namespace {

using namespace ZipFormat;

// Reserves room in the local header for a ZIP64 extra field, in case the entry outgrows 4 GiB; readers
// skip extra fields they do not know.
constexpr quint16 kPlaceholderExtra = 0x4c50;
// Two bytes of id, two of length and two 64-bit sizes: 2 + 2 + 16 = 20, exactly what the ZIP64
// field needs when it takes the placeholder's room.
constexpr quint16 kExtraSize = 20;

QThreadPool &compressionPool()
{
    return WorkerPool::instance();
}

// Builds ZIP records field by field, low byte first whatever the byte order of the machine:
// u16(0x4c50) appends 50 4c. The calls chain, so a record reads in the order of its fields.
class Bytes
{
public:
    Bytes &u16(quint16 v)
    {
        m_bytes.append(char(v & 0xff)).append(char(v >> 8));
        return *this;
    }
    Bytes &u32(quint32 v) { return u16(quint16(v & 0xffff)).u16(quint16(v >> 16)); }
    Bytes &u64(quint64 v) { return u32(quint32(v & 0xffffffffu)).u32(quint32(v >> 32)); }
    Bytes &raw(const QByteArray &b)
    {
        m_bytes.append(b);
        return *this;
    }
    const QByteArray &bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

struct Deflater
{
    z_stream z{};
    bool ready = false;
    explicit Deflater(int level)
    {
        // Negative window bits give raw deflate, without zlib's own header and checksum, as a ZIP
        // entry requires.
        ready = deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~Deflater()
    {
        if (ready)
            deflateEnd(&z);
    }
    // zlib's internal state points back to its z_stream, so a copy would be unusable and would end
    // the same state twice.
    Deflater(const Deflater &) = delete;
    Deflater &operator=(const Deflater &) = delete;

    // Deflates size bytes with flush, appending to out; false on a zlib error.
    bool run(const char *data, qsizetype size, int flush, QByteArray *out)
    {
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        z.avail_in = uInt(size);
        for (;;) {
            const qsizetype before = out->size();
            // Each pass adds room at the end of out and then cuts off what was not used: with 100
            // bytes there, 4160 of room and 4000 left over, out ends at 260 bytes.
            const qsizetype room = qMax<qsizetype>(qsizetype(deflateBound(&z, uLong(z.avail_in))), 4096) + 64;
            out->resize(before + room);
            z.next_out = reinterpret_cast<Bytef *>(out->data() + before);
            z.avail_out = uInt(room);
            const int rc = deflate(&z, flush);
            out->resize(before + room - qsizetype(z.avail_out));
            if (rc == Z_STREAM_END)
                return true;
            // Z_BUF_ERROR only says that no progress was possible in this pass, so it does not
            // count as a failure.
            if (rc != Z_OK && rc != Z_BUF_ERROR)
                return false;
            // Spare output room shows that zlib holds back nothing of the flush; a full buffer may
            // mean more is pending, so the loop goes round again. With Z_FINISH only Z_STREAM_END
            // ends the work.
            if (z.avail_in == 0 && z.avail_out > 0 && flush != Z_FINISH)
                return true;
        }
    }
};

} // namespace

// Carries one piece of content to a pool thread and its result back. ok stays false until
// deflating has succeeded, so an early return counts as a failure in writeOut.
struct ZipStreamWriter::Block
{
    QByteArray input; // handed back to be filled again
    QByteArray compressed;
    quint32 crc = 0;
    qint64 size = 0;
    bool ok = false;
};

// Stays outside the unnamed namespace because the header declares it at global scope for m_inline;
// inside, it would be a different type.
struct InlineDeflate
{
    explicit InlineDeflate(int level) : deflater(level) {}
    Deflater deflater;
    QByteArray out;
};

namespace {

// One deflater per pool thread, reset for each block: a new one would allocate and clear its window and
// tables every block.
Deflater *threadDeflater(int level)
{
    thread_local std::unique_ptr<Deflater> deflater;
    thread_local int deflaterLevel = -1;
    // A reset keeps the old level, so another level needs a new deflater. One whose setup failed
    // cannot be reset either and is built again.
    if (deflater && deflaterLevel == level && deflateReset(&deflater->z) == Z_OK)
        return deflater.get();
    deflater = std::make_unique<Deflater>(level);
    deflaterLevel = level;
    return deflater->ready ? deflater.get() : nullptr;
}

// Level 1 through ISA-L: three times zlib's speed there, and a smaller archive. Each block is a stream of
// its own ended by a sync flush (an empty stored block, byte-aligned) or, the last, finished.
bool deflateFast(const QByteArray &input, bool last, QByteArray *out)
{
    // ISA-L takes its work buffer for level 1 from the caller; one per thread serves all the
    // blocks that thread deflates.
    thread_local std::vector<quint8> levelBuffer(ISAL_DEF_LVL1_DEFAULT);
    isal_zstream s;
    isal_deflate_init(&s);
    s.level = 1;
    s.level_buf = levelBuffer.data();
    s.level_buf_size = quint32(levelBuffer.size());
    s.flush = SYNC_FLUSH;
    s.end_of_stream = last ? 1 : 0;
    s.next_in = reinterpret_cast<quint8 *>(const_cast<char *>(input.constData()));
    s.avail_in = quint32(input.size());
    for (;;) {
        const qsizetype before = out->size();
        // Room for data that hardly shrinks: a block of 262144 bytes gets 262144 + 32768 + 1024 =
        // 295936. If that is still too little, the loop adds more.
        const qsizetype room = qMax<qsizetype>(s.avail_in + s.avail_in / 8, 4096) + 1024;
        out->resize(before + room);
        s.next_out = reinterpret_cast<quint8 *>(out->data() + before);
        s.avail_out = quint32(room);
        const int rc = isal_deflate(&s);
        out->resize(before + room - qsizetype(s.avail_out));
        if (rc != COMP_OK)
            return false;
        // The last block is done only when the stream has reached its end state. For the others,
        // input used up is not enough: a full output buffer could still be missing part of the
        // flush marker, and the next block would then join at the wrong place.
        const bool flushed = last ? s.internal_state.state == ZSTATE_END : s.avail_in == 0 && s.avail_out > 0;
        if (flushed)
            return true;
    }
}

// Runs on a pool thread and works only on the block it owns and on thread-local state, so it needs
// no lock. The CRC is taken of the plain content, since that is what a ZIP entry records.
std::unique_ptr<ZipStreamWriter::Block> deflateBlock(std::unique_ptr<ZipStreamWriter::Block> block, int level,
                                                     bool last)
{
    const QByteArray &input = block->input;
    block->size = input.size();
    block->crc = Crc32::of(input.constData(), input.size());
    if (level == 1) {
        block->compressed.resize(0);
        block->compressed.reserve(input.size() / 3 + 1024);
        block->ok = deflateFast(input, last, &block->compressed);
        return block;
    }
    Deflater *d = threadDeflater(level);
    if (!d)
        return block;
    block->compressed.resize(0);
    block->compressed.reserve(input.size() / 3 + 1024);
    block->ok = d->run(input.constData(), input.size(), last ? Z_FINISH : Z_SYNC_FLUSH, &block->compressed);
    return block;
}

// A size too large for its 32-bit field becomes InZip64, the marker that sends readers to the
// ZIP64 field. A size equal to the marker must go there too, as it could not be told apart.
quint32 low32(qint64 v)
{
    return v >= InZip64 ? InZip64 : quint32(v);
}

} // namespace

ZipStreamWriter::ZipStreamWriter(QIODevice *archive, QString entryName, Options options)
    : m_archive(archive), m_entryName(std::move(entryName)), m_options(options)
{
}

ZipStreamWriter::ZipStreamWriter(QIODevice *archive, QString entryName)
    : ZipStreamWriter(archive, std::move(entryName), Options())
{
}

ZipStreamWriter::~ZipStreamWriter()
{
    // Blocks still on the pool hold their own data; wait so no work outlives the generation.
    for (auto &f : m_inFlight)
        f.wait();
}

// Returns false so that callers can log, mark the failure and leave in one statement.
bool ZipStreamWriter::fail(const char *why)
{
    qCWarning(lcZipStream) << "writing the archive failed:" << why << m_archive->errorString();
    m_failed = true;
    m_failure = QStringLiteral("Não foi possível compactar o arquivo gerado.");
    return false;
}

// A short write is a failure too, because every later offset counts on all the bytes being there.
bool ZipStreamWriter::put(const QByteArray &bytes)
{
    return m_archive->write(bytes) == bytes.size() || fail("write");
}

bool ZipStreamWriter::start()
{
    if (m_archive->isSequential())
        return fail("the archive device is not seekable");
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    // DOS time keeps seconds in steps of two: 13:45:31 gives 13 << 11 | 45 << 5 | 15 = 0x6DAF.
    m_dosTime = quint16((t.hour() << 11) | (t.minute() << 5) | (t.second() / 2));
    // Years count from 1980 and earlier ones are raised to it, so the field cannot go negative:
    // 2026-01-31 gives 46 << 9 | 1 << 5 | 31 = 0x5C3F.
    m_dosDate = quint16(((qMax(d.year(), 1980) - 1980) << 9) | (d.month() << 5) | d.day());
    const QByteArray name = m_entryName.toUtf8();
    Bytes header;
    header.u32(LocalSignature).u16(20).u16(Utf8Name).u16(Deflated).u16(m_dosTime).u16(m_dosDate);
    header.u32(0).u32(0).u32(0).u16(quint16(name.size())).u16(kExtraSize);
    header.raw(name).u16(kPlaceholderExtra).u16(kExtraSize - 4).u64(0).u64(0);
    // Taken from the current position, so the archive may begin after other bytes of the device.
    // finish counts back from here to find the header.
    m_dataStart = m_archive->pos() + header.bytes().size();
    if (!put(header.bytes()))
        return false;
    if (!m_options.parallel) {
        m_inline = std::make_unique<InlineDeflate>(m_options.level);
        if (!m_inline->deflater.ready)
            return fail("deflateInit2");
    }
    m_block.reserve(m_options.blockSize);
    // Opened only once the header is out, so after a failed start QIODevice refuses writes.
    return open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 ZipStreamWriter::writeData(const char *data, qint64 size)
{
    if (m_failed)
        return -1;
    m_contentSize += size;
    if (m_inline) {
        m_crc = Crc32::update(m_crc, data, size);
        m_inline->out.resize(0);
        // Without a flush zlib may keep the input to itself, so out can be empty here; the rest
        // comes out in later calls or in finish.
        if (!m_inline->deflater.run(data, size, Z_NO_FLUSH, &m_inline->out)) {
            fail("deflate");
            return -1;
        }
        m_compressedSize += m_inline->out.size();
        return put(m_inline->out) ? size : -1;
    }
    qint64 left = size;
    // With blocks of 262144 and 100000 bytes already waiting, a write of 600000 sends off one
    // block after 162144 bytes, a second after 262144 more, and leaves 175712 in m_block.
    while (left > 0) {
        const qsizetype n = qMin<qsizetype>(left, m_options.blockSize - m_block.size());
        m_block.append(data, n);
        data += n;
        left -= n;
        if (m_block.size() == m_options.blockSize && !submit(false))
            return -1;
    }
    return size;
}

bool ZipStreamWriter::submit(bool last)
{
    std::unique_ptr<Block> block = spareBlock();
    // The swap gives the block the filled buffer and m_block the spare one, without copying
    // content.
    std::swap(block->input, m_block);
    m_block.resize(0);
    m_block.reserve(m_options.blockSize);
    // A packaged_task can only be moved; holding it by shared pointer lets the lambda given to the
    // pool be copied.
    auto task = std::make_shared<std::packaged_task<std::unique_ptr<Block>()>>(
        [block = std::shared_ptr<Block>(std::move(block)), level = m_options.level, last]() mutable {
            return deflateBlock(std::make_unique<Block>(std::move(*block)), level, last);
        });
    // Futures queue in content order, so blocks that finish early still wait for those before
    // them.
    m_inFlight.push_back(task->get_future());
    compressionPool().start([task] { (*task)(); });
    // Two blocks per thread keep every thread busy while bounding memory.
    return drain(2 * std::size_t(compressionPool().maxThreadCount()));
}

// Waits for the oldest block until at most keep remain; 0 waits for them all. Written blocks go to
// m_spare, where submit picks up their buffers.
bool ZipStreamWriter::drain(std::size_t keep)
{
    while (m_inFlight.size() > keep) {
        std::unique_ptr<Block> block = m_inFlight.front().get();
        m_inFlight.pop_front();
        if (!writeOut(*block))
            return false;
        m_spare.push_back(std::move(block));
    }
    return true;
}

// The buffers of a block written out, so that memory stays as it was after the first blocks instead of
// being taken and given back for every block.
std::unique_ptr<ZipStreamWriter::Block> ZipStreamWriter::spareBlock()
{
    if (m_spare.empty())
        return std::make_unique<Block>();
    // Only the two buffers survive; crc, size and ok return to their defaults, so an old ok cannot
    // hide a new failure.
    std::unique_ptr<Block> block = std::move(m_spare.back());
    m_spare.pop_back();
    *block = Block{std::move(block->input), std::move(block->compressed)};
    return block;
}

bool ZipStreamWriter::writeOut(Block &block)
{
    if (!block.ok)
        return fail("deflate");
    // Combining needs the plain length of the second part and works only in content order. The
    // initial 0 is the CRC of no data, so the first block needs no special case.
    m_crc = quint32(crc32_combine(m_crc, block.crc, z_off_t(block.size)));
    m_compressedSize += block.compressed.size();
    m_packedSizes.append(quint32(block.compressed.size()));
    return put(block.compressed);
}

bool ZipStreamWriter::finish()
{
    if (m_failed)
        return false;
    // Both ways end the stream even when no content is left. Content of exactly two blocks has
    // both already submitted, so submit(true) sends an empty third one that carries the end of the
    // stream.
    if (m_inline) {
        m_inline->out.resize(0);
        if (!m_inline->deflater.run(nullptr, 0, Z_FINISH, &m_inline->out))
            return fail("deflate");
        m_compressedSize += m_inline->out.size();
        if (!put(m_inline->out))
            return false;
    } else if (!submit(true) || !drain(0)) {
        return false;
    }
    const bool zip64 = m_contentSize >= InZip64 || m_compressedSize >= InZip64;
    const quint16 needed = zip64 ? 45 : 20;
    const qint64 centralStart = m_archive->pos();

    // Complete the local header now that the sizes are known.
    Bytes sizes;
    sizes.u32(m_crc).u32(low32(m_compressedSize)).u32(low32(m_contentSize));
    // Either field fills the same 20 bytes, so the compressed data stays where it is. ZIP64 puts
    // the content size first, the reverse of the 32-bit fields above.
    Bytes extra;
    if (zip64)
        extra.u16(Zip64ExtraId).u16(16).u64(quint64(m_contentSize)).u64(quint64(m_compressedSize));
    else
        extra.u16(kPlaceholderExtra).u16(16).u64(0).u64(0);
    const QByteArray name = m_entryName.toUtf8();
    const qint64 headerStart = m_dataStart - LocalHeaderBytes - name.size() - kExtraSize;
    Bytes version;
    version.u16(needed);
    // Offset 4 follows the signature and holds the version needed; 14 follows five more 16-bit
    // fields and holds the CRC and both sizes. The last seek returns to the end of the data, where
    // the directory must begin.
    if (!m_archive->seek(headerStart + 4) || !put(version.bytes()) || !m_archive->seek(headerStart + 14) ||
        !put(sizes.bytes()) || !m_archive->seek(m_dataStart - kExtraSize) || !put(extra.bytes()) ||
        !m_archive->seek(centralStart))
        return fail("completing the local header");

    Bytes central;
    central.u32(CentralSignature).u16(0x0300 | 20).u16(needed).u16(Utf8Name).u16(Deflated);
    central.u16(m_dosTime).u16(m_dosDate).raw(sizes.bytes());
    // Only blocks of the pool are independent; an index that does not fit, or that readers would not
    // take, is left out.
    const qint64 zip64Bytes = zip64 ? extra.bytes().size() : 0;
    const bool indexed = !m_inline && m_options.blockSize <= qsizetype(BlockIndex::MaxBlockBytes);
    // The ZIP64 field and the index share one extra area, so the index gets only the room the
    // first leaves.
    const QByteArray index =
        !indexed
            ? QByteArray()
            : BlockIndex(quint32(m_options.blockSize), m_packedSizes).extraField(MaxFieldBytes - zip64Bytes);
    central.u16(quint16(name.size())).u16(quint16(zip64Bytes + index.size())).u16(0).u16(0).u16(0);
    // The upper half holds the Unix mode of a regular file, rw-r--r--; readers take it as such
    // because the 0x0300 above names Unix as the origin.
    central.u32(quint32(0100644) << 16).u32(quint32(headerStart)).raw(name);
    if (zip64)
        central.raw(extra.bytes());
    central.raw(index);
    const qint64 centralSize = central.bytes().size();
    Bytes end;
    // An entry just under the limit can still push the start of the directory past it, so that is
    // tested as well.
    if (zip64 || centralStart >= InZip64) {
        const qint64 zip64End = centralStart + centralSize;
        // 44 counts the bytes of the record after this size field: 2 + 2 + 4 + 4 + 4 * 8.
        end.u32(Zip64EndSignature).u64(44).u16(0x0300 | 45).u16(45).u32(0).u32(0).u64(1).u64(1);
        end.u64(quint64(centralSize)).u64(quint64(centralStart));
        end.u32(Zip64LocatorSignature).u32(0).u64(quint64(zip64End)).u32(1);
    }
    end.u32(EndSignature).u16(0).u16(0).u16(1).u16(1).u32(quint32(centralSize));
    end.u32(low32(centralStart)).u16(0);
    if (!put(central.bytes()) || !put(end.bytes()))
        return false;
    close();
    return true;
}
