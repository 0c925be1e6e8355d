#include "BlockingWait.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>
#include <exception>
#include <thread>

namespace {

thread_local int waitDepth = 0;
thread_local int inputScopes = 0;

struct DepthGuard
{
    DepthGuard() { ++waitDepth; }
    ~DepthGuard() { --waitDepth; }
    DepthGuard(const DepthGuard &) = delete;
    DepthGuard &operator=(const DepthGuard &) = delete;
};

} // namespace

namespace BlockingWait {

void run(const std::function<void()> &work)
{
    DepthGuard depth;
    if (!QCoreApplication::instance()) {
        work();
        return;
    }

    QEventLoop loop;
    std::atomic<bool> done = false;
    std::exception_ptr error;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    // exec() also returns when the application quits; then only the worker is waited for.
    if (!done)
        loop.exec(eventLoopFlags());
    worker.join();
    // The queued quit may still be pending for a loop that is about to go away.
    QCoreApplication::removePostedEvents(&loop);
    if (error)
        std::rethrow_exception(error);
}

bool active()
{
    return waitDepth > 0;
}

UserInputScope::UserInputScope()
{
    ++inputScopes;
}

UserInputScope::~UserInputScope()
{
    --inputScopes;
}

QEventLoop::ProcessEventsFlags eventLoopFlags()
{
    return inputScopes > 0 ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents;
}

} // namespace BlockingWait
