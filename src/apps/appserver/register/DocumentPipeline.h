#pragma once

#include "DatabaseSettings.h"
#include "DocumentRange.h"
#include "RawRows.h"
#include "RegisterWriter.h"
#include "RowFormatting.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class QThreadPool;

// The documents of a register read in parts at once and formatted into records, handed over in
// register order. Each reading thread has a connection of its own and takes the next part not yet
// taken. Off the readers, it only steps its cursor and copies the rows out, and the batches it fills
// are formatted on the shared pool; that pays while the pool has cores the readers leave idle. On the
// readers, each formats the rows it steps, sparing the copy where the readers fill the cores. At most
// a window of batches waits to be taken, and as many of the part being taken (which never waits for
// the others), so memory does not grow with the register; the buffers of taken batches are given back
// and filled again. Every reader but the first connects before
// it takes a part and, when the database refuses it a connection, leaves the parts to the others.
class DocumentPipeline
{
public:
    enum class Failure { None, Format, Read, Internal };

    // One batch of consecutive documents.
    struct Batch
    {
        std::unique_ptr<RawRows> rows; // the documents as read, when formatted off the readers
        QByteArray records;            // the records of the first `formatted` documents
        int read = 0;                  // documents read into this batch
        int formatted = 0;
        RegisterWriter::Totals totals; // of the formatted documents
        int lastYear = 0;              // the issue date of the last formatted document
        int lastMonth = 0;
        int lastDay = 0;
        Failure failure = Failure::None; // what stopped the part after those documents
        QString error;                   // the user's message (Format) or the database's (Read)
    };

    // snapshot: the PostgreSQL snapshot every reader's transaction takes (ReaderConnection).
    DocumentPipeline(DatabaseSettings settings, QList<DocumentRange> parts, int readers, QThreadPool &pool,
                     RowFormatting formatting, QString snapshot = QString());
    ~DocumentPipeline();
    DocumentPipeline(const DocumentPipeline &) = delete;
    DocumentPipeline &operator=(const DocumentPipeline &) = delete;

    // The next batch in register order, waiting for it; nullopt after the last.
    std::optional<Batch> next();
    // Gives a taken batch's buffers back for the batches still to come, so that memory stays what the
    // window needs instead of being taken and given back for every batch.
    void recycle(Batch batch);

private:
    void read(const std::stop_token &stop, bool spare);
    void readPart(int part, std::optional<class ReaderConnection> &connection, const std::stop_token &stop);
    // Takes a stepped row into the batch, formatted at once on the readers; false when it fails to.
    bool take(Batch &batch, const DocumentRow &row) const;
    // Queues the batch once the window admits it, to be formatted on the pool first when off the
    // readers; false when stopped meanwhile.
    bool hand(int part, Batch batch, const std::stop_token &stop);
    Batch spareBatch();
    QByteArray spareRecords();
    // Under m_mutex: whether a batch of this part may wait now.
    bool admits(int part) const;
    void end(int part);

    DatabaseSettings m_settings;
    QString m_snapshot;
    QList<DocumentRange> m_parts;
    QThreadPool &m_pool;
    RowFormatting m_formatting;
    int m_window;

    std::mutex m_mutex;
    std::condition_variable_any m_ready; // a batch was handed or a part ended
    std::condition_variable_any m_space; // a batch was taken or the part being taken moved on
    std::vector<std::deque<std::future<Batch>>> m_queues; // per part
    std::vector<bool> m_ended;
    int m_current = 0; // the part next() takes from
    int m_waiting = 0; // batches handed and not yet taken
    int m_nextPart = 0;

    std::mutex m_spareMutex;
    std::vector<std::unique_ptr<RawRows>> m_spareRows;
    std::vector<QByteArray> m_spareRecords;

    std::vector<std::jthread> m_readers; // last: stopped and joined before the rest goes
};
