/*
 * Reads the state of a screen's controls and finds where the keyboard goes among them. stateOf
 * gathers name, text, enabled and focus flags into a ControlState, adding further fields for
 * lookup buttons. controlsInTabOrder lists a container's controls, and focusTarget gives the
 * widget that should receive focus for one of them. No function checks its widget for null.
 */
#include "ControlReader.h"

#include "TADOIBQuery.h"
#include "TBtnPesquisa.h"
#include "TDateEditPlus.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSet>

namespace ControlReader {

namespace {

QString textOf(const QWidget *control)
{
    if (auto date = qobject_cast<const TDateEditPlus *>(control))
        return date->Text();
    if (auto edit = qobject_cast<const QLineEdit *>(control))
        return edit->text();
    if (auto label = qobject_cast<const QLabel *>(control))
        return label->text();
    if (auto group = qobject_cast<const QGroupBox *>(control))
        return group->title();
    return QString(); // buttons and the rest show no text of their own here
}

bool hasFocus(const QWidget *control)
{
    const QWidget *focus = QApplication::focusWidget();
    if (!focus)
        focus = control->window()->focusWidget(); // the window is not active (offscreen after a dialog)
    // A composite control counts as focused when the focus is in a widget inside it, such as an
    // inner editor.
    return focus && (focus == control || control->isAncestorOf(focus));
}

void addLookupFields(const TBtnPesquisa *button, ControlState &state)
{
    state.extras.append({QStringLiteral("title"), button->Title, false});
    state.extras.append({QStringLiteral("emptyError"), button->EmptyError, false});
    // The value is printed bare, so a missing or unnamed source needs a visible word in its place.
    const QString source = button->DataSource && !button->DataSource->objectName().isEmpty()
                               ? button->DataSource->objectName()
                               : QStringLiteral("none");
    state.extras.append({QStringLiteral("dataSource"), source, true});
}

} // namespace

ControlState stateOf(const QWidget *control)
{
    ControlState state;
    state.name = control->objectName();
    state.text = textOf(control);
    state.enabled = control->isEnabled();
    state.focused = hasFocus(control);
    if (auto button = qobject_cast<const TBtnPesquisa *>(control))
        addLookupFields(button, state);
    return state;
}

QList<QWidget *> controlsInTabOrder(QWidget *container)
{
    // The focus chain runs through every widget of the window; keep the container's own named children.
    QList<QWidget *> controls;
    // The chain is circular and normally ends back at the container; the set also stops the walk
    // if it enters a loop that bypasses the start.
    QSet<QWidget *> seen;
    QWidget *start = container;
    QWidget *widget = start->nextInFocusChain();
    while (widget && widget != start && !seen.contains(widget)) {
        seen.insert(widget);
        // Only direct children pass: a control nested in a group box is left out, while the group
        // box itself is listed if named.
        if (widget->parentWidget() == container && !widget->objectName().isEmpty() &&
            !qobject_cast<QLabel *>(widget))
            controls.append(widget);
        widget = widget->nextInFocusChain();
    }
    return controls;
}

QWidget *focusTarget(QWidget *control)
{
    // A proxy takes precedence because Qt hands it the focus given to the control.
    if (control->focusProxy())
        return control->focusProxy();
    if (auto date = qobject_cast<TDateEditPlus *>(control))
        return date->lineEdit();
    return control;
}

} // namespace ControlReader
