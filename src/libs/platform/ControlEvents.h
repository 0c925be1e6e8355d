#pragma once

#include "PlatformExport.h"
#include "TEvent.h"

#include <functional>

class QAbstractButton;
class QLineEdit;
class QWidget;

// Events of plain Qt controls, as the screen relies on them. Each attach replaces the handler set
// before; the watcher objects are children of the control and die with it.
namespace ControlEvents {

// OnExit: the focus leaves the control (or any child of a composite control) for another control of
// the same top-level form, by Tab, Backtab, a click, a shortcut or a programmatic move outside the
// form's code. Not when a dialog, a popup or another window takes the focus, and not when the form's
// own code moves the focus (see runFormCode).
PLATFORM_EXPORT void attachExit(QWidget *control, TNotifyEvent::Handler handler);

// Runs code of the form's own: an event handler (HandlerBinding runs every handler it binds this way;
// exit handlers run so too). A focus move made meanwhile is the code's, not the user's: the control it
// leaves runs no exit handler, and the control it reaches counts as entered only once the outermost
// form code has ended, holding the focus still. Failures pass through unchanged.
PLATFORM_EXPORT void runFormCode(const std::function<void()> &code);

// OnChange: fires only when the text really changes, also when code calls setText.
PLATFORM_EXPORT void attachChange(QLineEdit *edit, TNotifyEvent::Handler handler);

// OnKeyPress: each typed character goes through the handler first. When the handler fails the key is
// kept out of the field; when it sets the character to QChar() the key is dropped silently; when it
// changes the character, the changed one is typed. Pasted text is not filtered.
PLATFORM_EXPORT void attachKeyPress(QLineEdit *edit, TKeyPressEvent::Handler handler);

// OnClick of a button.
PLATFORM_EXPORT void attachClick(QAbstractButton *button, TNotifyEvent::Handler handler);

} // namespace ControlEvents
