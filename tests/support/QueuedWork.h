#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

namespace QueuedWork {

// Runs the event loop until every event posted and every zero-interval timer started before the call
// has had its turn (a zero-interval timer started now has fired twice), then the deferred deletes.
// What a check of "nothing more happens" waits for: anything already queued has happened by then.
inline void letRun()
{
    QEventLoop loop;
    QTimer turn;
    turn.setInterval(0);
    int turns = 0;
    QObject::connect(&turn, &QTimer::timeout, &loop, [&] {
        if (++turns == 2)
            loop.quit();
    });
    turn.start();
    loop.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace QueuedWork
