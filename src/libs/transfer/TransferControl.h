#pragma once

#include <QtGlobal>

#include <atomic>
#include <functional>

// How the caller follows and stops one download or extraction; every member may be left empty.
struct TransferControl
{
    // Called on the working thread, at most a few times a second and once at the end: bytes done of
    // total (total 0 or less when unknown).
    std::function<void(qint64 done, qint64 total)> progress;
    // Set from any thread; the work stops at its next check and leaves nothing of its own behind.
    const std::atomic<bool> *cancelled = nullptr;

    bool isCancelled() const { return cancelled && cancelled->load(); }
};
