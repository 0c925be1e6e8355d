#include "ControlEvents.h"

#include "TForm.h"

#include <QAbstractButton>
#include <QApplication>
#include <QChildEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>

namespace {

// Form code running now: exit handlers and the handlers HandlerBinding calls (they nest).
int runningFormCode = 0;

void markFocusedEntered();

struct FormCodeScope
{
    FormCodeScope() { ++runningFormCode; }
    ~FormCodeScope()
    {
        if (--runningFormCode == 0)
            markFocusedEntered();
    }
    FormCodeScope(const FormCodeScope &) = delete;
    FormCodeScope &operator=(const FormCodeScope &) = delete;
};

template <class Watcher> Watcher *watcherOf(QObject *owner)
{
    for (QObject *child : owner->children()) {
        if (auto *watcher = dynamic_cast<Watcher *>(child))
            return watcher;
    }
    return nullptr;
}

template <class Watcher, class Control> Watcher *ensureWatcher(Control *control)
{
    if (auto *watcher = watcherOf<Watcher>(control))
        return watcher;
    return new Watcher(control);
}

QWidget *formOf(QWidget *control)
{
    for (QWidget *w = control->parentWidget(); w; w = w->parentWidget()) {
        if (qobject_cast<TForm *>(w))
            return w;
    }
    return control->window();
}

// Focus moves while the form closes, hides or goes away are Qt handing the focus on, not the user.
// The hidden flags are checked as well: they are set before the widgets below hear of the hide.
bool formInUse(QWidget *form)
{
    if (auto *tform = qobject_cast<TForm *>(form); tform && tform->Closing())
        return false;
    return form->isVisible() && form->isVisibleTo(form->window());
}

bool countsAsExit(Qt::FocusReason reason)
{
    switch (reason) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::MouseFocusReason:
    case Qt::ShortcutFocusReason:
    case Qt::OtherFocusReason:
        return true;
    default:
        return false;
    }
}

// Watches the control and every widget below it, so a composite control exits as a whole.
class ExitWatcher : public QObject
{
public:
    explicit ExitWatcher(QWidget *control) : QObject(control), m_control(control) { watch(control); }

    TNotifyEvent event;

    void markEntered() { m_entered = true; }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        switch (e->type()) {
        case QEvent::ChildAdded:
            watch(static_cast<QChildEvent *>(e)->child());
            break;
        case QEvent::FocusIn:
            if (watched->isWidgetType())
                m_entered = runningFormCode == 0;
            break;
        case QEvent::FocusOut:
            if (watched->isWidgetType())
                focusOut(static_cast<QFocusEvent *>(e)->reason());
            break;
        default:
            break;
        }
        return false;
    }

private:
    void watch(QObject *object)
    {
        if (object == this)
            return;
        object->installEventFilter(this);
        for (QObject *child : object->children())
            watch(child);
    }

    // Called while Qt switches the focus: focusWidget() already names the widget that gets it.
    void focusOut(Qt::FocusReason reason)
    {
        if (!m_entered || !countsAsExit(reason))
            return;
        QWidget *now = QApplication::focusWidget();
        if (!now || now == m_control || m_control->isAncestorOf(now))
            return;
        QWidget *form = formOf(m_control);
        if (now != form && !form->isAncestorOf(now))
            return;
        if (!formInUse(form) || !now->isVisible())
            return;
        m_entered = false;
        // The form's own code moved the focus (a failed check puts it on its field): the user did not
        // leave this control, so its exit does not run. It counts as entered again when the focus
        // comes back.
        if (runningFormCode > 0)
            return;
        const TNotifyEvent handler = event; // the handler may replace or destroy this watcher
        const FormCodeScope scope;
        handler.fire(m_control);
    }

    QWidget *m_control;
    bool m_entered = false;
};

// After the outermost form code: the control that holds the focus now was really entered.
void markFocusedEntered()
{
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (auto *watcher = watcherOf<ExitWatcher>(w))
            watcher->markEntered();
        if (w->isWindow())
            break;
    }
}

class ChangeWatcher : public QObject
{
public:
    explicit ChangeWatcher(QLineEdit *edit) : QObject(edit)
    {
        connect(edit, &QLineEdit::textChanged, this, [this, edit] {
            const TNotifyEvent handler = event;
            handler.fire(edit);
        });
    }

    TNotifyEvent event;
};

// Shortcuts (Ctrl+C, Ctrl+V, ...) and control characters (backspace, return) are not typed characters.
bool isTypedText(const QKeyEvent *key)
{
    if (key->text().isEmpty() || (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))
        return false;
    for (const QChar c : key->text()) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

class KeyPressWatcher : public QObject
{
public:
    explicit KeyPressWatcher(QLineEdit *edit) : QObject(edit), m_edit(edit)
    {
        edit->installEventFilter(this);
    }

    TKeyPressEvent event;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() != QEvent::KeyPress || m_typing)
            return false;
        auto *key = static_cast<QKeyEvent *>(e);
        if (!isTypedText(key))
            return false;

        const TKeyPressEvent handler = event;
        QPointer<QLineEdit> edit = m_edit;
        QString typed;
        bool changed = false;
        for (const QChar original : key->text()) {
            QChar c = original;
            if (!handler.fire(edit, c))
                return true; // a failed handler keeps the key out
            if (!edit)
                return true;
            changed = changed || c != original;
            if (!c.isNull())
                typed += c;
        }
        if (!changed)
            return false;
        if (!typed.isEmpty())
            type(key, typed);
        return true;
    }

private:
    // Types the changed characters as the key would have, so masks and validators still apply.
    void type(const QKeyEvent *original, const QString &text)
    {
        QKeyEvent replacement(QEvent::KeyPress, original->key(), original->modifiers(), text,
                              original->isAutoRepeat(), static_cast<quint16>(original->count()));
        m_typing = true;
        QCoreApplication::sendEvent(m_edit, &replacement);
        m_typing = false;
    }

    QLineEdit *m_edit;
    bool m_typing = false;
};

class ClickWatcher : public QObject
{
public:
    explicit ClickWatcher(QAbstractButton *button) : QObject(button)
    {
        connect(button, &QAbstractButton::clicked, this, [this, button] {
            const TNotifyEvent handler = event;
            handler.fire(button);
        });
    }

    TNotifyEvent event;
};

} // namespace

namespace ControlEvents {

void attachExit(QWidget *control, TNotifyEvent::Handler handler)
{
    auto *watcher = ensureWatcher<ExitWatcher>(control);
    watcher->event = std::move(handler);
    // A control that has the focus already when the handler is attached was entered.
    if (runningFormCode == 0 && (control->hasFocus() || control->isAncestorOf(QApplication::focusWidget())))
        markFocusedEntered();
}

void runFormCode(const std::function<void()> &code)
{
    const FormCodeScope scope;
    code();
}

void attachChange(QLineEdit *edit, TNotifyEvent::Handler handler)
{
    ensureWatcher<ChangeWatcher>(edit)->event = std::move(handler);
}

void attachKeyPress(QLineEdit *edit, TKeyPressEvent::Handler handler)
{
    ensureWatcher<KeyPressWatcher>(edit)->event = std::move(handler);
}

void attachClick(QAbstractButton *button, TNotifyEvent::Handler handler)
{
    ensureWatcher<ClickWatcher>(button)->event = std::move(handler);
}

} // namespace ControlEvents
