#pragma once

#include "Dispatcher.h"

#include <functional>
#include <utility>

class QObject;
class QChar;

// An event property, as components expose them: one handler or none.
// call() lets failures propagate (for code that runs inside a handler already);
// fire() is the boundary between a component and a handler: it returns false when the handler failed,
// after the failure has been handed to the dispatcher.
template <typename... Args> class TEvent
{
public:
    using Handler = std::function<void(Args...)>;

    TEvent() = default;
    TEvent &operator=(Handler handler)
    {
        m_handler = std::move(handler);
        return *this;
    }

    bool assigned() const { return static_cast<bool>(m_handler); }
    void clear() { m_handler = nullptr; }

    void call(Args... args) const
    {
        if (m_handler)
            m_handler(std::forward<Args>(args)...);
    }

    bool fire(Args... args) const
    {
        if (!m_handler)
            return true;
        return Dispatcher::run([&] { m_handler(std::forward<Args>(args)...); });
    }

private:
    Handler m_handler;
};

enum TCloseAction { caNone, caHide, caFree, caMinimize };

using TNotifyEvent = TEvent<QObject *>;
using TBoolRefEvent = TEvent<QObject *, bool &>;
using TKeyPressEvent = TEvent<QObject *, QChar &>;
using TCloseEvent = TEvent<QObject *, TCloseAction &>;
