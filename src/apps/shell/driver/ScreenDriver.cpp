/*
 * Turns parsed script commands into Qt events and calls on the widgets of the open screen. execute
 * looks up the named control and hands it to one private action. The text actions go through focus
 * first, which lets the event loop settle and then checks that the control kept the focus. pick
 * and the hook set in the constructor meet through m_pendingPick and m_pickError: the click opens
 * a list, onList answers it, and pick returns the error onList left.
 */
#include "ScreenDriver.h"

#include "ControlReader.h"
#include "TDateEditPlus.h"
#include "TForm.h"
#include "TLookupDialog.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTableView>

#include <utility>

namespace {

// Qt key codes from 0x20 to 0xff equal the Latin-1 code of the upper-case character, so 'a' gives
// 0x41, Qt::Key_A. A character outside that range gets Key_unknown, and the key event still
// carries it as text.
Qt::Key keyOf(QChar c)
{
    const QChar upper = c.toUpper();
    if (upper.unicode() >= 0x20 && upper.unicode() <= 0xff)
        return static_cast<Qt::Key>(upper.unicode());
    return Qt::Key_unknown;
}

QLineEdit *lineEditOf(QWidget *control)
{
    if (auto *date = qobject_cast<TDateEditPlus *>(control))
        return date->lineEdit();
    return qobject_cast<QLineEdit *>(control);
}

} // namespace

ScreenDriver::ScreenDriver(Host host) : m_host(std::move(host))
{
    // The hook captures this, so the destructor must put the previous one back. Drivers that
    // overlap must be destroyed in reverse order of creation, or a hook of a destroyed driver
    // would be reinstalled.
    m_previousPickHook = TBtnPesquisa::setPickHook([this](TLookupDialog &list) { return onList(list); });
}

ScreenDriver::~ScreenDriver()
{
    TBtnPesquisa::setPickHook(std::move(m_previousPickHook));
}

void ScreenDriver::settle()
{
    // Work done in one round can queue more for the next. The fixed count bounds the wait when a
    // screen keeps queuing.
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // processEvents does not deliver DeferredDelete events, so they are sent explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void ScreenDriver::reactivate(QMainWindow &window, QMdiArea &area, QWidget *screen)
{
    // Offscreen re-activates nothing after a modal box.
    if (!window.isActiveWindow()) {
        window.activateWindow();
        QApplication::setActiveWindow(&window);
    }
    // A null screen, or one that is not a TForm, leaves the area as it is.
    if (auto *form = qobject_cast<TForm *>(screen)) {
        auto *sub = qobject_cast<QMdiSubWindow *>(form->frameWindow());
        if (sub && area.activeSubWindow() != sub)
            area.setActiveSubWindow(sub);
    }
}

QWidget *ScreenDriver::control(const QString &name, QString &error) const
{
    QWidget *form = m_host.screen();
    if (!form) {
        error = QStringLiteral("nenhuma tela aberta");
        return nullptr;
    }
    // The search goes through all descendants but does not match the form itself.
    QWidget *found = form->findChild<QWidget *>(name);
    if (!found)
        error = QStringLiteral("controle desconhecido %1").arg(name);
    return found;
}

QString ScreenDriver::execute(const ScriptCommand &command)
{
    using Kind = ScriptCommand::Kind;
    // Tab names no control and acts on whatever holds the focus, so it leaves before the name
    // lookup.
    if (command.kind == Kind::Tab)
        return tab();
    QString error;
    QWidget *target = command.names.isEmpty() ? nullptr : control(command.names.at(0), error);
    // control fills error whenever it returns null, so an empty error here means that the command
    // carried no name.
    if (!target)
        return error.isEmpty() ? QStringLiteral("argumento inválido: falta o nome do controle") : error;
    switch (command.kind) {
    case Kind::Focus:
        focus(target);
        return QString();
    case Kind::Type:
        return type(target, command.text);
    case Kind::Paste:
        // insert replaces the selection that replaceText has made, so the old text goes in the
        // same edit.
        return replaceText(target, [&](QLineEdit &edit) { edit.insert(command.text); });
    case Kind::Clear:
        return replaceText(target, &QLineEdit::del);
    case Kind::Click:
        return click(target);
    case Kind::Pick:
        return pick(target, command.pickRow);
    default:
        return QStringLiteral("argumento inválido: não é um comando para um controle");
    }
}

bool ScreenDriver::focus(QWidget *control) const
{
    m_host.activate();
    // With a mouse reason a QLineEdit does not select its text by itself, so type and replaceText
    // do the selecting.
    ControlReader::focusTarget(control)->setFocus(Qt::MouseFocusReason);
    // Checks queued by the focus change must run before the result is read below.
    settle();
    m_host.activate(); // a check that refused the move showed a box: the window gets its focus back
    const bool held = ControlReader::holdsFocus(control);
    // A check holds the focus elsewhere (or the control takes none): say so rather than act on the
    // control that has it.
    if (!held && m_onRefusal)
        m_onRefusal(control->objectName(), ControlReader::focusedControlName(m_host.screen()));
    return held;
}

QString ScreenDriver::type(QWidget *control, const QString &text) const
{
    if (!focus(control))
        return QString();
    QString keys = text;
    // For example, "05/2024" is typed as 052024.
    if (qobject_cast<TDateEditPlus *>(control)) {
        keys.clear(); // MM/YYYY: the editor places the digits itself
        for (QChar c : text) {
            if (c.isDigit())
                keys += c;
        }
    }
    // The first key then replaces the old text. With no keys to send, the old text stays,
    // selected.
    if (QLineEdit *edit = lineEditOf(control))
        edit->selectAll();
    for (QChar c : keys) {
        // Keys go to the control only: once a key's handling moved the focus away, typing stops.
        QWidget *focused = ControlReader::focusIn(control->window());
        if (!focused || !ControlReader::holdsFocus(control))
            break;
        QKeyEvent press(QEvent::KeyPress, keyOf(c), Qt::NoModifier, QString(c));
        QApplication::sendEvent(focused, &press);
        // The release goes to the widget that got the press, even if the press moved the focus.
        QKeyEvent release(QEvent::KeyRelease, keyOf(c), Qt::NoModifier, QString(c));
        QApplication::sendEvent(focused, &release);
        // Lets a focus move queued by this key happen before the test for the next one.
        settle();
    }
    return QString();
}

QString ScreenDriver::replaceText(QWidget *control, const std::function<void(QLineEdit &)> &change) const
{
    // Tested before focus, so a control that takes no text is refused without moving the focus.
    QLineEdit *edit = lineEditOf(control);
    if (!edit)
        return QStringLiteral("argumento inválido: %1 não recebe texto").arg(control->objectName());
    if (focus(control)) {
        edit->selectAll();
        change(*edit);
        settle();
    }
    return QString();
}

QString ScreenDriver::tab() const
{
    QWidget *screen = m_host.screen();
    if (!screen)
        return QStringLiteral("nenhuma tela aberta");
    m_host.activate();
    if (QWidget *focused = ControlReader::focusIn(screen->window())) {
        // The press alone is enough, as Qt moves the focus on the key press and not on the
        // release.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
        QApplication::sendEvent(focused, &press);
    }
    settle();
    return QString();
}

QString ScreenDriver::click(QWidget *control) const
{
    auto *button = qobject_cast<QAbstractButton *>(control);
    if (!button)
        return QStringLiteral("argumento inválido: %1 não é um botão").arg(control->objectName());
    // A disabled button ignores click(), and the result is still empty.
    button->click();
    settle();
    return QString();
}

QString ScreenDriver::pick(QWidget *control, int row)
{
    auto *button = qobject_cast<TBtnPesquisa *>(control);
    if (!button)
        return QStringLiteral("argumento inválido: %1 não é um botão de pesquisa").arg(control->objectName());
    // Must be set before the click, because onList reads it while click() is still running.
    m_pendingPick = row;
    m_pickError.clear();
    button->click();
    // If the click opened no list, the row is still pending and would otherwise answer the next
    // list that opens.
    m_pendingPick = 0;
    settle();
    return std::exchange(m_pickError, QString());
}

bool ScreenDriver::onList(TLookupDialog &list)
{
    // The list fetches lazily: fetch every row, so that any row can be picked and observed.
    if (QAbstractItemModel *model = list.view()->model()) {
        // Fetching comes before the observer and the range check, so both work on the full row
        // count.
        while (model->canFetchMore(QModelIndex()))
            model->fetchMore(QModelIndex());
    }
    if (m_onList)
        m_onList(list);
    // Taken before the list is answered, so one pick answers at most one list.
    const int wanted = std::exchange(m_pendingPick, 0); // a list opened outside a pick is cancelled
    if (wanted == 0)
        return false;
    // Row 5 of a list of 3 rows leaves an error for pick to return, and the list is cancelled.
    if (wanted > list.rowCount()) {
        m_pickError = QStringLiteral("argumento inválido: linha %1 de uma lista de %2 linhas")
                          .arg(wanted)
                          .arg(list.rowCount());
        return false;
    }
    // Script rows start at 1, so row 1 is passed as 0.
    list.pickRow(wanted - 1);
    return true;
}
