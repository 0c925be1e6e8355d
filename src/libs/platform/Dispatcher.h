#pragma once

#include "PlatformExport.h"

#include <exception>
#include <functional>

// Runs event handlers so that no exception ever crosses Qt's event loop.
namespace Dispatcher {

// Runs handler; an escaping exception goes to handleException. Returns false when the handler failed.
PLATFORM_EXPORT bool run(const std::function<void()> &handler);

// What happens to an error that escapes an event handler: EAbort is dropped, any other error is shown
// once in an error dialog (through Application when there is one).
PLATFORM_EXPORT void handleException(const std::exception_ptr &error);

// The handling itself, without going through Application (TApplication::HandleException uses it).
PLATFORM_EXPORT void showException(const std::exception_ptr &error);

} // namespace Dispatcher
