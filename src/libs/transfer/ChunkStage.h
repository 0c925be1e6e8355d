#pragma once

#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// One step of a transfer (writing to disk, hashing) on a thread of its own, run on every chunk handed
// to it in the order handed, so that receiving does not wait for it. At most a few chunks wait: hand()
// waits for room. Destroyed before finish(), it stops after the step under way.
class ChunkStage
{
public:
    using Chunk = std::shared_ptr<const QByteArray>;
    using Step = std::function<bool(const QByteArray &)>; // false: the step failed, nothing more runs

    ChunkStage(Step step, int depth);
    ~ChunkStage();
    ChunkStage(const ChunkStage &) = delete;
    ChunkStage &operator=(const ChunkStage &) = delete;

    // False once the step failed.
    bool hand(Chunk chunk);
    // Waits until every chunk handed went through the step; false if it failed.
    bool finish();

private:
    void run(const std::stop_token &stop);

    Step m_step;
    std::size_t m_depth;
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::deque<Chunk> m_queue;
    bool m_busy = false;
    bool m_failed = false;
    std::jthread m_thread; // last: stopped and joined before the rest goes
};
