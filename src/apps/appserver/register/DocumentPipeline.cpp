/*
 * Reads the parts of a register on several threads and delivers their batches to one consumer in
 * part order. Each reader claims the next unread part, fills batches from its cursor and queues
 * them as futures under that part; formatting happens in the reader or on the pool. The consumer
 * calls next() until it returns nullopt, and batches given back through recycle() supply buffers
 * for new ones. Queues, part positions and the waiting count share one mutex, and a window limits
 * how far readers run ahead.
 */
#include "DocumentPipeline.h"

#include "ReaderConnection.h"
#include "RegisterWriter.h"
#include "RepositoryError.h"

#include <QThreadPool>

namespace {

// Room for about a part of a day ahead for each reader: enough to keep them busy, few enough that the
// peak is the same for every size of register.
constexpr int BatchesPerReader = 4;
static_assert(RawRows::Capacity <= RegisterWriter::MostFormatted);

bool formatInto(DocumentPipeline::Batch &batch, const DocumentRow &row)
{
    // The count of formatted rows is also the write position. It grows only on success, so a
    // failed row's slot is never counted as a record.
    char *out = batch.records.data() + qsizetype(batch.formatted) * RegisterWriter::DocumentRecordSize;
    if (!RegisterWriter::formatDocument(row, out, &batch.error)) {
        batch.failure = DocumentPipeline::Failure::Format;
        return false;
    }
    ++batch.formatted;
    batch.totals.add(row);
    batch.lastYear = row.year;
    batch.lastMonth = row.month;
    batch.lastDay = row.day;
    return true;
}

// The rows a reader copied, formatted; what stopped the reading stays the failure unless a row fails first.
DocumentPipeline::Batch format(DocumentPipeline::Batch batch)
{
    // The read failure is set aside because it lies after the copied rows: if reading broke after
    // 10 rows but the fourth cannot be formatted, the fourth is reported, being first in register
    // order.
    const DocumentPipeline::Failure readFailure = batch.failure;
    QString readError = std::move(batch.error);
    batch.failure = DocumentPipeline::Failure::None;
    batch.error.clear();
    for (int i = 0; i < batch.rows->size(); ++i) {
        if (!formatInto(batch, batch.rows->row(i)))
            return batch;
    }
    batch.failure = readFailure;
    batch.error = std::move(readError);
    return batch;
}

} // namespace

DocumentPipeline::DocumentPipeline(DatabaseSettings settings, QList<DocumentRange> parts, int readers,
                                   QThreadPool &pool, RowFormatting formatting, QString snapshot)
    : m_settings(std::move(settings)), m_parts(std::move(parts)), m_pool(pool), m_formatting(formatting),
      m_window(BatchesPerReader * qMax(1, readers) + BatchesPerReader), m_queues(size_t(m_parts.size())),
      m_ended(size_t(m_parts.size()), false)
{
    // The threads start below and read the members at once, so everything they use must be set
    // before the loop.
    m_snapshot = std::move(snapshot);
    // More threads than parts would find nothing to do: 4 readers for 2 parts start 2 threads,
    // though the window is still 4 * 4 + 4 = 20 batches.
    const int threads = qBound(1, readers, int(m_parts.size()));
    m_readers.reserve(size_t(threads));
    for (int i = 0; i < threads; ++i)
        m_readers.emplace_back([this, i](const std::stop_token &stop) { read(stop, i > 0); });
}

DocumentPipeline::~DocumentPipeline()
{
    // All readers are told to stop before the first join, so they wind down together. The request
    // also wakes a reader waiting for space in hand().
    for (std::jthread &reader : m_readers)
        reader.request_stop();
    m_readers.clear(); // joins them; batches still on the pool own their rows
}

void DocumentPipeline::read(const std::stop_token &stop, bool spare)
{
    std::optional<ReaderConnection> connection;
    // A spare reader connects before it claims a part, so a failed connection leaves no part
    // unread. The first reader connects inside readPart, where the failure becomes a batch the
    // consumer sees.
    if (spare) {
        try {
            connection.emplace(m_settings, m_snapshot);
        } catch (const std::exception &) {
            return; // no connection to spare: the first reader reads on and reports what fails
        }
    }
    for (;;) {
        int part = 0;
        {
            const std::lock_guard lock(m_mutex);
            if (m_nextPart >= m_parts.size())
                break;
            part = m_nextPart++;
        }
        if (stop.stop_requested())
            break;
        readPart(part, connection, stop);
        // Needed after a failed part too, since next() waits on a part until it is marked as
        // ended.
        end(part);
    }
}

void DocumentPipeline::readPart(int part, std::optional<ReaderConnection> &connection,
                                const std::stop_token &stop)
{
    Batch batch = spareBatch();
    try {
        if (!connection)
            connection.emplace(m_settings, m_snapshot);
        const std::unique_ptr<DocumentCursor> cursor = connection->documents(m_parts.at(part));
        DocumentRow row;
        while (!stop.stop_requested() && cursor->next(&row)) {
            if (!take(batch, row))
                break; // the writer stops at this batch: nothing after it is needed
            if (batch.read == RawRows::Capacity) {
                if (!hand(part, std::move(batch), stop))
                    return;
                batch = spareBatch();
            }
        }
    } catch (const RepositoryError &e) {
        // Rows read before the error stay in the batch and travel with the failure, so the
        // consumer gets both.
        batch.failure = Failure::Read;
        batch.error = e.message();
    } catch (const std::exception &e) {
        batch.failure = Failure::Internal;
        batch.error = QString::fromUtf8(e.what());
    }
    // Delivers the partly filled last batch, and also an empty one if it carries a failure;
    // otherwise the error would be lost.
    if (batch.read > 0 || batch.failure != Failure::None)
        hand(part, std::move(batch), stop);
}

bool DocumentPipeline::take(Batch &batch, const DocumentRow &row) const
{
    ++batch.read;
    if (m_formatting == RowFormatting::OffReaders) {
        batch.rows->append(row);
        return true;
    }
    return formatInto(batch, row);
}

bool DocumentPipeline::hand(int part, Batch batch, const std::stop_token &stop)
{
    // A packaged_task can only be moved, so the pool's lambda shares it through a pointer.
    std::shared_ptr<std::packaged_task<Batch()>> task;
    std::future<Batch> formatted;
    if (m_formatting == RowFormatting::OffReaders) {
        task = std::make_shared<std::packaged_task<Batch()>>(
            [batch = std::move(batch)]() mutable { return format(std::move(batch)); });
        formatted = task->get_future();
    } else {
        // A batch formatted by the reader goes into a future that is already fulfilled, so next()
        // treats both modes alike.
        std::promise<Batch> ready;
        formatted = ready.get_future();
        ready.set_value(std::move(batch));
    }
    {
        std::unique_lock lock(m_mutex);
        // Returns false only if a stop was requested while there was still no room; the batch is
        // then dropped.
        if (!m_space.wait(lock, stop, [&] { return admits(part); }))
            return false;
        // The place in the queue is taken before formatting starts, so the order holds whichever
        // pool task finishes first. Starting the task only after admission also keeps refused
        // batches off the pool.
        m_queues[size_t(part)].push_back(std::move(formatted));
        ++m_waiting;
    }
    m_ready.notify_all();
    if (task)
        m_pool.start([task] { (*task)(); });
    return true;
}

DocumentPipeline::Batch DocumentPipeline::spareBatch()
{
    Batch batch;
    {
        const std::lock_guard lock(m_spareMutex);
        if (!m_spareRecords.empty()) {
            batch.records = std::move(m_spareRecords.back());
            m_spareRecords.pop_back();
        }
        if (m_formatting == RowFormatting::OffReaders && !m_spareRows.empty()) {
            batch.rows = std::move(m_spareRows.back());
            m_spareRows.pop_back();
        }
    }
    // Recycled buffers already have this size, so the resize allocates only for new ones.
    batch.records.resize(qsizetype(RawRows::Capacity) * RegisterWriter::DocumentRecordSize);
    if (m_formatting == RowFormatting::OffReaders) {
        if (batch.rows)
            batch.rows->clear();
        else
            batch.rows = std::make_unique<RawRows>();
    }
    return batch;
}

void DocumentPipeline::recycle(Batch batch)
{
    const std::lock_guard lock(m_spareMutex);
    // More spares than batches can wait at once would never be taken again.
    if (m_spareRecords.size() < size_t(m_window))
        m_spareRecords.push_back(std::move(batch.records));
    if (batch.rows && m_spareRows.size() < size_t(m_window))
        m_spareRows.push_back(std::move(batch.rows));
}

bool DocumentPipeline::admits(int part) const
{
    // The part being consumed is measured by its own queue alone. With a window of 20, later parts
    // may hold all 20 places; if they counted here, the current part could not deliver while the
    // consumer waited for it, and both would stand still.
    if (part == m_current)
        return m_queues[size_t(part)].size() < size_t(m_window);
    return m_waiting < m_window;
}

void DocumentPipeline::end(int part)
{
    {
        const std::lock_guard lock(m_mutex);
        m_ended[size_t(part)] = true;
    }
    m_ready.notify_all();
}

std::optional<DocumentPipeline::Batch> DocumentPipeline::next()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_current >= m_parts.size())
            return std::nullopt;
        std::deque<std::future<Batch>> &queue = m_queues[size_t(m_current)];
        // The queue is looked at before the ended mark, so batches left by a finished reader are
        // still delivered.
        if (!queue.empty()) {
            std::future<Batch> batch = std::move(queue.front());
            queue.pop_front();
            --m_waiting;
            lock.unlock();
            m_space.notify_all();
            // Waits for the formatting without the lock, so readers can go on queueing. An
            // exception thrown by the pool task is raised here.
            return batch.get();
        }
        if (m_ended[size_t(m_current)]) {
            ++m_current;
            lock.unlock();
            // Moving to the next part changes what admits() answers, so a reader of that part
            // blocked by a full window must check again.
            m_space.notify_all();
            lock.lock();
            continue;
        }
        m_ready.wait(lock);
    }
}
