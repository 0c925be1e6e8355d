/*
 * Connects the caller and one worker thread through a bounded queue: hand() adds chunks and the
 * worker in run() takes them one at a time, both under m_mutex. A step that returns false or
 * throws sets m_failed and ends the worker, so waiting and later calls return false.
 */
#include "ChunkStage.h"

#include <algorithm>
#include <utility>

// A depth below 1 becomes 1; with 0, hand() would never find room.
ChunkStage::ChunkStage(Step step, int depth)
    : m_step(std::move(step)), m_depth(std::size_t(std::max(depth, 1))),
      m_thread([this](const std::stop_token &stop) { run(stop); })
{
}

ChunkStage::~ChunkStage()
{
    m_thread.request_stop();
}

bool ChunkStage::hand(Chunk chunk)
{
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_failed || m_queue.size() < m_depth; });
        if (m_failed)
            return false;
        m_queue.push_back(std::move(chunk));
    }
    m_changed.notify_all();
    return true;
}

bool ChunkStage::finish()
{
    std::unique_lock lock(m_mutex);
    // The last chunk leaves the queue before its step runs, so an empty queue alone does not mean
    // done.
    m_changed.wait(lock, [this] { return m_failed || (m_queue.empty() && !m_busy); });
    return !m_failed;
}

void ChunkStage::run(const std::stop_token &stop)
{
    for (;;) {
        Chunk chunk;
        {
            std::unique_lock lock(m_mutex);
            if (!m_changed.wait(lock, stop, [this] { return !m_queue.empty(); }))
                return;
            chunk = std::move(m_queue.front());
            m_queue.pop_front();
            m_busy = true;
        }
        bool ok = false;
        try {
            ok = m_step(*chunk);
        } catch (...) { // out of memory: the step failed
        }
        {
            const std::lock_guard lock(m_mutex);
            m_busy = false;
            m_failed = !ok;
        }
        m_changed.notify_all();
        if (!ok)
            return;
    }
}
