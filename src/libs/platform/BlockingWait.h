#pragma once

#include "PlatformExport.h"

#include <QEventLoop>

#include <functional>

// Runs work on a worker thread while the calling (user-interface) thread spins a local event loop that
// excludes user input, so animations keep moving and the screen stays painted. Reads as a plain
// blocking call: returns when work returns, rethrows what work raised.
namespace BlockingWait {

PLATFORM_EXPORT void run(const std::function<void()> &work);

// True while some run() is waiting on this thread.
PLATFORM_EXPORT bool active();

// While one exists on this thread, waits let user input through, so that a Cancel button offered during
// the wait can be pressed. Whoever creates it keeps that input away from everything else.
class PLATFORM_EXPORT UserInputScope
{
public:
    UserInputScope();
    ~UserInputScope();
    UserInputScope(const UserInputScope &) = delete;
    UserInputScope &operator=(const UserInputScope &) = delete;
};

// The flags for a local event loop that waits on this thread: user input excluded unless a
// UserInputScope exists.
PLATFORM_EXPORT QEventLoop::ProcessEventsFlags eventLoopFlags();

} // namespace BlockingWait
