#include "DocumentPipeline.h"

#include "ReaderConnection.h"
#include "RegisterWriter.h"
#include "RepositoryError.h"

#include <QThreadPool>

namespace {

// Room for about a part of a day ahead for each reader: enough to keep them busy, few enough that the
// peak is the same for every size of register.
constexpr int BatchesPerReader = 4;

DocumentPipeline::Batch format(std::unique_ptr<RawRows> rows, QByteArray records,
                               DocumentPipeline::Failure failure, QString error)
{
    DocumentPipeline::Batch batch;
    batch.records = std::move(records);
    batch.records.resize(qsizetype(rows->size()) * RegisterWriter::DocumentRecordSize);
    char *out = batch.records.data();
    for (int i = 0; i < rows->size(); ++i, out += RegisterWriter::DocumentRecordSize) {
        if (!RegisterWriter::formatDocument(rows->row(i), out, &batch.error)) {
            batch.failure = DocumentPipeline::Failure::Format;
            break;
        }
        ++batch.formatted;
    }
    if (batch.failure == DocumentPipeline::Failure::None) {
        batch.failure = failure;
        batch.error = std::move(error);
    }
    batch.rows = std::move(rows);
    return batch;
}

} // namespace

DocumentPipeline::DocumentPipeline(DatabaseSettings settings, QList<DocumentRange> parts, int readers,
                                   QThreadPool &pool, QString snapshot)
    : m_settings(std::move(settings)), m_parts(std::move(parts)), m_pool(pool),
      m_window(BatchesPerReader * qMax(1, readers) + BatchesPerReader), m_queues(size_t(m_parts.size())),
      m_ended(size_t(m_parts.size()), false)
{
    m_snapshot = std::move(snapshot);
    const int threads = qBound(1, readers, int(m_parts.size()));
    m_readers.reserve(size_t(threads));
    for (int i = 0; i < threads; ++i)
        m_readers.emplace_back([this, i](const std::stop_token &stop) { read(stop, i > 0); });
}

DocumentPipeline::~DocumentPipeline()
{
    for (std::jthread &reader : m_readers)
        reader.request_stop();
    m_readers.clear(); // joins them; batches still on the pool own their rows
}

void DocumentPipeline::read(const std::stop_token &stop, bool spare)
{
    std::optional<ReaderConnection> connection;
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
        end(part);
    }
}

void DocumentPipeline::readPart(int part, std::optional<ReaderConnection> &connection,
                                const std::stop_token &stop)
{
    std::unique_ptr<RawRows> rows = spareRows();
    Failure failure = Failure::None;
    QString error;
    try {
        if (!connection)
            connection.emplace(m_settings, m_snapshot);
        const std::unique_ptr<DocumentCursor> cursor = connection->documents(m_parts.at(part));
        DocumentRow row;
        while (!stop.stop_requested() && cursor->next(&row)) {
            rows->append(row);
            if (rows->full()) {
                if (!hand(part, std::move(rows), Failure::None, QString(), stop))
                    return;
                rows = spareRows();
            }
        }
    } catch (const RepositoryError &e) {
        failure = Failure::Read;
        error = e.message();
    } catch (const std::exception &e) {
        failure = Failure::Internal;
        error = QString::fromUtf8(e.what());
    }
    if (rows->size() > 0 || failure != Failure::None)
        hand(part, std::move(rows), failure, error, stop);
}

bool DocumentPipeline::hand(int part, std::unique_ptr<RawRows> rows, Failure failure, const QString &error,
                            const std::stop_token &stop)
{
    auto task = std::make_shared<std::packaged_task<Batch()>>(
        [rows = std::move(rows), records = spareRecords(), failure, error]() mutable {
            return format(std::move(rows), std::move(records), failure, error);
        });
    {
        std::unique_lock lock(m_mutex);
        if (!m_space.wait(lock, stop, [&] { return admits(part); }))
            return false;
        m_queues[size_t(part)].push_back(task->get_future());
        ++m_waiting;
    }
    m_ready.notify_all();
    m_pool.start([task] { (*task)(); });
    return true;
}

std::unique_ptr<RawRows> DocumentPipeline::spareRows()
{
    const std::lock_guard lock(m_spareMutex);
    if (m_spareRows.empty())
        return std::make_unique<RawRows>();
    std::unique_ptr<RawRows> rows = std::move(m_spareRows.back());
    m_spareRows.pop_back();
    rows->clear();
    return rows;
}

QByteArray DocumentPipeline::spareRecords()
{
    const std::lock_guard lock(m_spareMutex);
    if (m_spareRecords.empty())
        return {};
    QByteArray records = std::move(m_spareRecords.back());
    m_spareRecords.pop_back();
    return records;
}

void DocumentPipeline::recycle(Batch batch)
{
    const std::lock_guard lock(m_spareMutex);
    // More spares than batches can wait at once would never be taken again.
    if (batch.rows && m_spareRows.size() < size_t(m_window)) {
        m_spareRows.push_back(std::move(batch.rows));
        m_spareRecords.push_back(std::move(batch.records));
    }
}

bool DocumentPipeline::admits(int part) const
{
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
        if (!queue.empty()) {
            std::future<Batch> batch = std::move(queue.front());
            queue.pop_front();
            --m_waiting;
            lock.unlock();
            m_space.notify_all();
            return batch.get();
        }
        if (m_ended[size_t(m_current)]) {
            ++m_current;
            lock.unlock();
            m_space.notify_all();
            lock.lock();
            continue;
        }
        m_ready.wait(lock);
    }
}
