#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// A flag one thread raises and another waits on: a worker that must see the user-interface thread do
// something waits for that event rather than for a while. The wait is bounded, and says whether the
// flag was raised.
class ThreadFlag
{
public:
    void raise()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_raised = true;
        }
        m_changed.notify_all();
    }

    [[nodiscard]] bool waitRaised(std::chrono::milliseconds bound = std::chrono::seconds(20))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, bound, [this] { return m_raised; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_raised = false;
};
