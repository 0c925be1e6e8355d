#include "BlockInflater.h"

#include "ArchiveArrival.h"
#include "Crc32.h"
#include "ZipFormat.h"

#include <QFile>
#include <QThread>

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 ReadBytes = qint64{64} * 1024;
constexpr auto ReportEvery = std::chrono::milliseconds(200);
// How soon a cancel reaches the threads.
constexpr auto CancelCheckEvery = std::chrono::milliseconds(20);

class Fd
{
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }

private:
    int m_fd;
};

QByteArray errnoText(const char *what)
{
    return QByteArray(what) + ": " + std::strerror(errno);
}

using Outcome = BlockInflater::Outcome;

// What the threads share; the first failure settles the work.
struct Work
{
    Work(const BlockInflater::Entry &e, ArchiveArrival *a, int input, int output)
        : entry(e), arrival(a), in(input), out(output)
    {
        const QList<quint32> &packed = entry.index.packedSizes();
        offsets.reserve(std::size_t(packed.size()));
        qint64 offset = 0;
        for (const quint32 size : packed) {
            offsets.push_back(offset);
            offset += size;
        }
        crcs.resize(std::size_t(packed.size()));
    }

    const BlockInflater::Entry &entry;
    ArchiveArrival *arrival; // null when the archive is whole
    int in;
    int out;
    std::vector<qint64> offsets; // of each block, from the entry's data
    std::vector<quint32> crcs;
    std::atomic<qsizetype> next{0};
    std::atomic<qint64> packedDone{0};
    std::mutex mutex;
    std::condition_variable changed; // a block done, or a failure
    qsizetype blocksDone = 0;
    Outcome outcome = Outcome::Done;
    QByteArray detail;
    std::atomic<bool> halted{false}; // a failure: the other threads stop after their read

    // Every block is in place, or one failed: nothing is left for the threads to do. Under mutex.
    bool settled() const { return blocksDone == entry.index.count() || outcome != Outcome::Done; }

    void blockDone()
    {
        const std::lock_guard lock(mutex);
        ++blocksDone;
        changed.notify_all();
    }

    void fail(Outcome why, QByteArray what)
    {
        const std::lock_guard lock(mutex);
        if (outcome == Outcome::Done) {
            outcome = why;
            detail = std::move(what);
        }
        halted = true;
        changed.notify_all();
    }
};

// A block is inflated through ISA-L, over twice zlib's speed; what it leaves in its state after the
// block's bytes tells whether the block ends where the index says.
class BlockReader
{
public:
    BlockReader(Work &work, std::stop_token stop)
        : m_work(work), m_stop(std::move(stop)), m_z(std::make_unique<inflate_state>()),
          m_input(std::size_t(ReadBytes)), m_output(std::size_t(work.entry.index.blockSize()) + 1)
    {
    }
    BlockReader(const BlockReader &) = delete;
    BlockReader &operator=(const BlockReader &) = delete;

    void run()
    {
        const qsizetype count = m_work.entry.index.count();
        while (!m_stop.stop_requested()) {
            const qsizetype i = m_work.next.fetch_add(1);
            if (i >= count || !readBlock(i))
                return;
        }
    }

private:
    bool damaged(qsizetype i, const char *why)
    {
        m_work.fail(Outcome::Damaged, "block " + QByteArray::number(i) + ": " + why);
        return false;
    }

    bool readBlock(qsizetype i)
    {
        const BlockIndex &index = m_work.entry.index;
        const bool last = i + 1 == index.count();
        const qint64 expected = index.contentBytes(i, m_work.entry.size);
        inflate_state &z = *m_z;
        isal_inflate_init(&z);
        z.crc_flag = ISAL_DEFLATE; // raw deflate, as the entry holds it
        z.next_out = m_output.data();
        z.avail_out = quint32(expected + 1); // one spare byte shows a block that inflates to more
        qint64 at = m_work.entry.dataOffset + m_work.offsets[std::size_t(i)];
        qint64 left = index.packedSizes().at(i);
        if (m_work.arrival && !m_work.arrival->waitFor(at + left, m_stop)) {
            if (!m_stop.stop_requested())
                m_work.fail(Outcome::ReadFailed, "the download ended before the block");
            return false;
        }
        while (left > 0) {
            if (m_stop.stop_requested() || m_work.halted)
                return false;
            const ssize_t got =
                ::pread(m_work.in, m_input.data(), std::size_t(std::min(left, ReadBytes)), at);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                m_work.fail(Outcome::ReadFailed, got < 0 ? errnoText("pread") : "archive ended early");
                return false;
            }
            if (z.block_state == ISAL_BLOCK_FINISH)
                return damaged(i, "data after the end of the stream");
            at += got;
            left -= got;
            m_work.packedDone += got;
            z.next_in = m_input.data();
            z.avail_in = quint32(got);
            if (isal_inflate(&z) < 0)
                return damaged(i, "invalid deflate data");
            if (z.avail_out == 0)
                return damaged(i, "more content than the index says");
            if (z.avail_in > 0)
                return damaged(i, "input left over");
        }
        if (qint64(z.total_out) != expected)
            return damaged(i, "less content than the index says");
        // Past the end of the stream only the last byte's unused bits may be left; a block that goes on
        // to another must stop at a block boundary on a whole byte: waiting for the next block's header
        // with no bit of it read.
        const bool finished = z.block_state == ISAL_BLOCK_FINISH;
        if (finished && z.read_in_length >= 8)
            return damaged(i, "data after the end of the stream");
        const bool boundary = (z.block_state == ISAL_BLOCK_NEW_HDR || z.block_state == ISAL_BLOCK_HDR) &&
                              z.read_in_length == 0 && z.bfinal == 0;
        if (last ? !finished : !boundary)
            return damaged(i, last ? "the stream does not end" : "the block does not end on its own");
        m_work.crcs[std::size_t(i)] = Crc32::of(m_output.data(), expected);
        if (!write(i, expected))
            return false;
        m_work.blockDone();
        return true;
    }

    bool write(qsizetype i, qint64 bytes)
    {
        qint64 at = qint64(m_work.entry.index.blockSize()) * i;
        const unsigned char *from = m_output.data();
        while (bytes > 0) {
            const ssize_t put = ::pwrite(m_work.out, from, std::size_t(bytes), at);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                m_work.fail(Outcome::WriteFailed, errnoText("pwrite"));
                return false;
            }
            from += put;
            at += put;
            bytes -= put;
        }
        return true;
    }

    Work &m_work;
    std::stop_token m_stop;
    std::unique_ptr<inflate_state> m_z; // tens of kilobytes: not on the thread's stack
    std::vector<unsigned char> m_input;
    std::vector<unsigned char> m_output;
};

// Inflates blocks until none is left, one fails or the thread is asked to stop.
void runThread(std::stop_token stop, Work &work)
{
    try {
        BlockReader reader(work, std::move(stop));
        reader.run();
    } catch (const std::bad_alloc &) {
        work.fail(Outcome::WriteFailed, "out of memory");
    }
}

// The inflating threads; all are asked to stop before the first is joined, so that none goes on
// working while another is waited for.
struct Pool
{
    std::vector<std::jthread> threads;

    Pool() = default;
    Pool(const Pool &) = delete;
    Pool &operator=(const Pool &) = delete;
    ~Pool() { stop(); }

    void stop()
    {
        for (std::jthread &thread : threads)
            thread.request_stop();
    }
};

// Waits on the calling thread until the work is settled, reporting progress and passing on a cancel.
void follow(Work &work, const TransferControl &control, const std::function<void(qint64)> &progress)
{
    // The first report comes with the first block, the next ones a few times a second.
    auto lastReport = std::chrono::steady_clock::time_point();
    qsizetype seen = 0;
    std::unique_lock lock(work.mutex);
    while (!work.settled()) {
        work.changed.wait_for(lock, control.cancelled ? CancelCheckEvery : ReportEvery,
                              [&] { return work.settled() || work.blocksDone != seen; });
        seen = work.blocksDone;
        lock.unlock();
        if (control.isCancelled())
            work.fail(Outcome::Cancelled, "cancelled");
        const auto now = std::chrono::steady_clock::now();
        if (progress && now - lastReport >= ReportEvery) {
            lastReport = now;
            progress(work.packedDone);
        }
        lock.lock();
    }
}

// The whole size at once where the file system can: the threads' writes then only fill blocks already
// there instead of each finding room under the file's lock, and a full disk shows before any work.
bool reserve(int fd, qint64 size)
{
    if (size > 0 && ::fallocate(fd, 0, 0, off_t(size)) == 0)
        return true;
    if (size > 0 && errno == ENOSPC)
        return false;
    return ::ftruncate(fd, off_t(size)) == 0;
}

} // namespace

struct BlockInflater::Running
{
    Running(const Entry &entry, ArchiveArrival *arrival, int input, int output)
        : in(input), out(output), work(entry, arrival, in.get(), out.get())
    {
    }

    Fd in;
    Fd out;
    Work work;
    Pool pool; // last: stopped and joined before the rest goes
};

BlockInflater::BlockInflater(QString archivePath, Entry entry)
    : m_archivePath(std::move(archivePath)), m_entry(std::move(entry))
{
}

BlockInflater::~BlockInflater() = default;

BlockIndex::Lookup BlockInflater::entryOf(const ZipDirectory::Record &record, Entry *entry)
{
    BlockIndex index;
    const BlockIndex::Lookup lookup = BlockIndex::find(record.extra, &index);
    if (lookup != BlockIndex::Lookup::Found)
        return lookup;
    const auto size = qint64(record.size);
    const auto packed = qint64(record.packedSize);
    if (record.method != ZipFormat::Deflated ||
        (record.flags & (ZipFormat::Encrypted | ZipFormat::SizesAfterData)) != 0 || size < 0 || packed < 0 ||
        !index.describes(size, packed))
        return BlockIndex::Lookup::Malformed;
    *entry = Entry{qint64(record.dataOffset), size, record.crc, -1, index};
    return BlockIndex::Lookup::Found;
}

BlockInflater::Outcome BlockInflater::inflateInto(const QString &target, const TransferControl &control,
                                                  const std::function<void(qint64)> &progress)
{
    const Outcome started = start(target);
    return started == Outcome::Done ? finish(control, progress) : started;
}

BlockInflater::Outcome BlockInflater::start(const QString &target, ArchiveArrival *arrival, int threads)
{
    const int in = ::open(QFile::encodeName(m_archivePath).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        m_detail = errnoText("open archive");
        return Outcome::ReadFailed;
    }
    const int out = ::open(QFile::encodeName(target).constData(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    m_running = std::make_unique<Running>(m_entry, arrival, in, out);
    if (out < 0 || !reserve(out, m_entry.size)) {
        m_detail = errnoText("create");
        m_running.reset();
        return Outcome::WriteFailed;
    }
    const int wanted = int(std::clamp<qsizetype>(
        m_entry.index.count(), 1, std::min({QThread::idealThreadCount(), MaxThreads, threads})));
    Pool &pool = m_running->pool;
    pool.threads.reserve(std::size_t(wanted));
    for (int t = 0; t < wanted; ++t) {
        try {
            pool.threads.emplace_back(runThread, std::ref(m_running->work));
        } catch (const std::system_error &) { // no more threads to be had: go on with those there are
            break;
        }
    }
    return Outcome::Done;
}

BlockInflater::Outcome BlockInflater::finish(const TransferControl &control,
                                             const std::function<void(qint64)> &progress)
{
    if (!m_running)
        return Outcome::ReadFailed;
    const std::unique_ptr<Running> running = std::move(m_running);
    Work &work = running->work;
    Pool &pool = running->pool;
    if (pool.threads.empty())
        runThread(std::stop_token(), work);
    follow(work, control, progress); // when it raises, the threads stop and are joined as running goes
    pool.stop();
    pool.threads.clear();
    if (work.outcome == Outcome::Done && control.isCancelled())
        work.fail(Outcome::Cancelled, "cancelled");
    if (work.outcome != Outcome::Done) {
        m_detail = work.detail;
        return work.outcome;
    }

    const BlockIndex &index = m_entry.index;
    quint32 crc = 0;
    for (qsizetype i = 0; i < index.count(); ++i)
        crc = quint32(
            crc32_combine(crc, work.crcs[std::size_t(i)], z_off_t(index.contentBytes(i, m_entry.size))));
    if (crc != m_entry.crc) {
        m_detail = "CRC-32 " + QByteArray::number(crc, 16) + ", directory says " +
                   QByteArray::number(m_entry.crc, 16);
        return Outcome::Damaged;
    }
    if (m_entry.modified >= 0) {
        const timespec times[2] = {{time_t(m_entry.modified), 0}, {time_t(m_entry.modified), 0}};
        ::futimens(running->out.get(), times);
    }
    if (progress)
        progress(work.packedDone);
    return Outcome::Done;
}
