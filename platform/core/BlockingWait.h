#pragma once

#include "PlatformExport.h"

#include <functional>

// Runs work on a worker thread while the calling (user-interface) thread spins a local event loop that
// excludes user input, so animations keep moving and the screen stays painted. Reads as a plain
// blocking call: returns when work returns, rethrows what work raised.
namespace BlockingWait {

PLATFORM_EXPORT void run(const std::function<void()> &work);

// True while some run() is waiting on this thread.
PLATFORM_EXPORT bool active();

} // namespace BlockingWait
