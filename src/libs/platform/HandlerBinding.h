#pragma once

#include "PlatformExport.h"
#include "TEvent.h"

class QObject;

// Resolves an event handler by name on the receiver's class through the meta-object system: the most
// derived class's method of that name wins, as a redefined FormCreate runs in place of the base one.
// The handler is a slot (or Q_INVOKABLE) taking the listed parameters. Raises Exception when the
// receiver has no such method. The returned handler lets failures propagate (TEvent::fire catches).
namespace HandlerBinding {

// Handler parameters: (QObject*), (QObject*, bool&), (QObject*, QChar&), (QObject*, TCloseAction&).
PLATFORM_EXPORT TNotifyEvent::Handler notify(QObject *receiver, const char *name);
PLATFORM_EXPORT TBoolRefEvent::Handler boolRef(QObject *receiver, const char *name);
PLATFORM_EXPORT TKeyPressEvent::Handler keyPress(QObject *receiver, const char *name);
PLATFORM_EXPORT TCloseEvent::Handler closeAction(QObject *receiver, const char *name);

} // namespace HandlerBinding
