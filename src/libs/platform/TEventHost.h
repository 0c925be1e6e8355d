#pragma once

#include "PlatformExport.h"

#include <QByteArray>

class QObject;

// Implemented by components that have events of their own (a lookup button's OnBeforePesq, a
// connection's BeforeConnect). The form's layout binder asks each named component to bind an event.
class PLATFORM_EXPORT TEventHost
{
public:
    virtual ~TEventHost();
    // Binds event (e.g. "OnBeforePesq") to the receiver's method named handler. Returns false when the
    // component has no such event; raises Exception when the receiver has no such method.
    virtual bool bindEvent(const QByteArray &event, QObject *receiver, const char *handler) = 0;
};
