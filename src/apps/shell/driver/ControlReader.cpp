#include "ControlReader.h"

#include "TADOIBQuery.h"
#include "TBtnPesquisa.h"
#include "TDateEditPlus.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSet>

namespace ControlReader {

namespace {

QString textOf(const QWidget *control)
{
    if (const auto *date = qobject_cast<const TDateEditPlus *>(control))
        return date->Text();
    if (const auto *edit = qobject_cast<const QLineEdit *>(control))
        return edit->text();
    if (const auto *label = qobject_cast<const QLabel *>(control))
        return label->text();
    if (const auto *group = qobject_cast<const QGroupBox *>(control))
        return group->title();
    return QString(); // buttons and the rest show no text of their own here
}

bool isContainer(const QWidget *w)
{
    const QMetaObject *meta = w->metaObject();
    return qobject_cast<const QGroupBox *>(w) || meta == &QWidget::staticMetaObject ||
           meta == &QFrame::staticMetaObject;
}

void addLookupFields(const TBtnPesquisa *button, ControlState &state)
{
    state.extras.append({QStringLiteral("title"), button->Title, false});
    state.extras.append({QStringLiteral("emptyError"), button->EmptyError, false});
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
    state.focused = holdsFocus(control);
    if (const auto *button = qobject_cast<const TBtnPesquisa *>(control))
        addLookupFields(button, state);
    return state;
}

QList<QWidget *> controlsInTabOrder(QWidget *container)
{
    // The focus chain runs through every widget of the window; keep the container's own named children.
    QList<QWidget *> controls;
    QSet<QWidget *> seen;
    QWidget *start = container;
    QWidget *widget = start->nextInFocusChain();
    while (widget && widget != start && !seen.contains(widget)) {
        seen.insert(widget);
        if (widget->parentWidget() == container && !widget->objectName().isEmpty() &&
            !qobject_cast<QLabel *>(widget))
            controls.append(widget);
        widget = widget->nextInFocusChain();
    }
    return controls;
}

QWidget *focusIn(const QWidget *window)
{
    if (QWidget *focus = QApplication::focusWidget())
        return focus;
    return window->focusWidget(); // the window is not active (offscreen after a dialog)
}

bool holdsFocus(const QWidget *control)
{
    const QWidget *focus = focusIn(control->window());
    return focus && (focus == control || control->isAncestorOf(focus));
}

QString focusedControlName(const QWidget *form)
{
    const QWidget *focus = focusIn(form->window());
    if (!focus || !form->isAncestorOf(focus))
        return QString();
    // The outermost named widget below the form that is not a group box or a plain panel: a composite
    // control's parts ("edit" of a month editor) answer with the control's name.
    QString name;
    for (const QWidget *w = focus; w && w != form; w = w->parentWidget()) {
        if (w->objectName().isEmpty() || isContainer(w))
            continue;
        name = w->objectName();
    }
    return name;
}

QWidget *focusTarget(QWidget *control)
{
    if (control->focusProxy())
        return control->focusProxy();
    if (auto *date = qobject_cast<TDateEditPlus *>(control))
        return date->lineEdit();
    return control;
}

} // namespace ControlReader
