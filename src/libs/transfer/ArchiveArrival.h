#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <mutex>
#include <stop_token>

// How much of an archive still downloading lies in its file, for readers that work ahead of its end.
// The download advances it after each write; a reader waits for the bytes it needs.
class ArchiveArrival
{
public:
    // The file now holds its first bytes bytes.
    void advance(qint64 bytes);
    // No more bytes come, whether the file is whole or not.
    void end();
    // Waits until the file holds its first bytes bytes: false when the download ended short of them or a
    // stop was asked for.
    bool waitFor(qint64 bytes, const std::stop_token &stop);

private:
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    qint64 m_bytes = 0;
    bool m_ended = false;
};
