/*
 * Lets readers sleep until a download has written the bytes they need, ends or is stopped.
 */
#include "ArchiveArrival.h"

#include <algorithm>

void ArchiveArrival::advance(qint64 bytes)
{
    {
        const std::lock_guard lock(m_mutex);
        // A smaller count arriving late never takes back bytes already announced.
        m_bytes = std::max(m_bytes, bytes);
    }
    m_changed.notify_all();
}

void ArchiveArrival::end()
{
    {
        const std::lock_guard lock(m_mutex);
        m_ended = true;
    }
    m_changed.notify_all();
}

bool ArchiveArrival::waitFor(qint64 bytes, const std::stop_token &stop)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, stop, [&] { return m_bytes >= bytes || m_ended; });
    // The wait also returns on end() or a stop, hence the second test.
    return m_bytes >= bytes && !stop.stop_requested();
}
