#pragma once

#include "ControlState.h"

#include <QList>

class QWidget;

// Reads the state of a screen's controls for the automation mode's state lines.
namespace ControlReader {

// text= is what the control shows (an edit's text, a label's caption, a month editor's text with its
// blanks, empty for a button); lookup buttons add title=, emptyError= and dataSource= (the data
// source's object name, or none).
ControlState stateOf(const QWidget *control);

// The named controls inside container, in the order of the focus chain (the tab order), labels left
// out. Composite controls count once; their inner parts are not listed.
QList<QWidget *> controlsInTabOrder(QWidget *container);

// The widget that holds the focus: the application's, or, when no window is active (offscreen after a
// dialog), the window's own focus widget.
QWidget *focusIn(const QWidget *window);

// Whether the focus is in the control (or in a part of it). After a dialog on a platform that
// re-activates nothing, the window's own focus widget counts.
bool holdsFocus(const QWidget *control);

// The name of the form's control that holds the focus (a composite control rather than its part);
// empty when the focus is outside the form.
QString focusedControlName(const QWidget *form);

// The widget the focus lands on when the control is clicked: its focus proxy, a month editor's line
// edit, or the control itself.
QWidget *focusTarget(QWidget *control);

} // namespace ControlReader
