/*
 * Drives the shell's main window from a text script and prints what happens. run() reads a line,
 * has it parsed, passes it to execute() and lets the event loop settle before the next one.
 * Meanwhile the hooks set in the constructor print message boxes, waits, progress and lookup lists
 * as they appear, often from inside a click that has not returned yet. Commands such as cancel and
 * pick therefore leave their wish in a member, which a hook takes up during the click. Results go
 * to m_out, script errors to m_err.
 */
#include "ScriptRunner.h"

#include "AutomationFormat.h"
#include "ControlReader.h"
#include "MainWindow.h"
#include "ScriptParser.h"
#include "Shell.h"
#include "TApplication.h"
#include "TDateEditPlus.h"
#include "TForm.h"
#include "TLookupDialog.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QApplication>
#include <QEvent>
#include <QFileDevice>
#include <QIODevice>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QPushButton>
#include <QTableView>

#include <exception>
#include <stdexcept>
#include <utility>

namespace {

// Marks a fault of the script itself, such as an unknown control. run() stops on it with code 2,
// while other exceptions are shown by the Dispatcher and the script goes on.
class ScriptError : public std::runtime_error
{
public:
    explicit ScriptError(const QString &reason) : std::runtime_error(reason.toStdString()) {}
};

// Lets queued work run and releases windows closed with deleteLater, so the next command and the
// next state line see the widgets as they are now.
void settle()
{
    // Handling one event may queue another or close a window, so one round is not enough; the
    // fixed count keeps endless event sources from holding the script.
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // processEvents() can leave deferred deletions waiting for an outer event loop, so they
        // are sent explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

Qt::Key keyOf(QChar c)
{
    // Qt's letter keys have the codes of the Latin-1 capitals: 'a' becomes 0x41, Key_A. Others,
    // such as 'ÿ', whose capital lies above 0xff, give Key_unknown; the typed character still
    // travels as the event's text.
    const QChar upper = c.toUpper();
    if (upper.unicode() >= 0x20 && upper.unicode() <= 0xff)
        return static_cast<Qt::Key>(upper.unicode());
    return Qt::Key_unknown;
}

QWidget *focusedWidget(const QWidget *window)
{
    // Without an active window the application reports no focus, so the window's own remembered
    // focus widget is used. The result may still be null.
    if (QWidget *focus = QApplication::focusWidget())
        return focus;
    return window->focusWidget();
}

QLineEdit *lineEditOf(QWidget *control)
{
    // A date control keeps its text in an inner line edit. Null means that the control takes no
    // text.
    if (auto date = qobject_cast<TDateEditPlus *>(control))
        return date->lineEdit();
    return qobject_cast<QLineEdit *>(control);
}

} // namespace

ScriptRunner::ScriptRunner(Shell &shell, Output output, ErrorOutput errors)
    : m_shell(shell), m_out(std::move(output)), m_err(std::move(errors)), m_progress(m_out)
{
    // The hooks below capture this, so the runner must stay alive while they are set. Each earlier
    // hook is kept for the destructor and is not called in the meantime.
    m_previousMessageObserver = MessageDialog::setObserver([this](TMsgDlgType type, const QString &text) {
        m_out(AutomationFormat::messageLine(MessageDialog::kindName(type), text));
    });
    m_previousWaitObserver = ShowAviObserver::set([this](const QString &caption) {
        m_progress.endPhase(); // a phase's last progress line comes before its wait ends
        m_out(AutomationFormat::waitLine(caption));
    });
    m_previousProgressObserver =
        ShowAviObserver::setProgress([this](TShowAviUnit unit, qint64 done, qint64 total) {
            m_progress.report(unit == TShowAviUnit::Documentos ? QStringLiteral("generation")
                                                               : QStringLiteral("download"),
                              done, total);
        });
    m_progress.setFirstLineHook([this](const QString &phase) {
        // Acts on the first progress line of the armed phase, and just while a click command is
        // running.
        if (!m_clicking || phase != m_cancelArmed)
            return;
        // Disarmed before the click, so that events handled during it cannot press the button
        // again.
        m_cancelArmed.clear();
        if (QPushButton *cancel = ShowAviCancelButton())
            cancel->click();
    });
    m_previousPickHook = TBtnPesquisa::setPickHook([this](TLookupDialog &list) { return onList(list); });
}

ScriptRunner::~ScriptRunner()
{
    // Puts the earlier hooks back in reverse order, before the members that the lambdas use are
    // destroyed.
    TBtnPesquisa::setPickHook(std::move(m_previousPickHook));
    ShowAviObserver::setProgress(std::move(m_previousProgressObserver));
    ShowAviObserver::set(std::move(m_previousWaitObserver));
    MessageDialog::setObserver(std::move(m_previousMessageObserver));
}

int ScriptRunner::run(QIODevice &script)
{
    settle();
    int lineNumber = 0;
    while (true) {
        const QByteArray raw = script.readLine();
        // Skipped lines count too, so the numbers in error messages match the script.
        ++lineNumber;
        // Tested before the end of input, because a failed read also returns no bytes and would
        // otherwise pass for a normal end.
        if (auto *file = qobject_cast<QFileDevice *>(&script);
            file && file->error() != QFileDevice::NoError) {
            m_err(QStringLiteral("line %1: cannot read the script: %2")
                      .arg(lineNumber)
                      .arg(file->errorString()));
            return 2;
        }
        // A blank line still carries its line end, so an empty read alone is not one; the loop
        // ends when the device is also at its end or closed.
        if (raw.isEmpty() && (script.atEnd() || !script.isReadable()))
            break;
        const ScriptParser::Result parsed = ScriptParser::parse(QString::fromUtf8(raw));
        if (parsed.skip)
            continue;
        if (!parsed.error.isEmpty()) {
            // Stops at the first bad line; the commands before it have already taken effect.
            m_err(QStringLiteral("line %1: %2").arg(lineNumber).arg(parsed.error));
            return 2;
        }
        try {
            execute(parsed.command);
        } catch (const ScriptError &error) {
            m_err(QStringLiteral("line %1: %2").arg(lineNumber).arg(QString::fromStdString(error.what())));
            return 2;
        } catch (...) {
            // A failure of the screen's code that no handler boundary caught: shown like any other.
            Dispatcher::handleException(std::current_exception());
        }
        settle();
    }
    return 0;
}

void ScriptRunner::execute(const ScriptCommand &command)
{
    using Kind = ScriptCommand::Kind;
    switch (command.kind) {
    case Kind::Open:
        m_shell.mainWindow()->openRedfAction()->trigger();
        break;
    case Kind::Close:
        // With no screen open, screen() throws; a screen that is not a TForm is left alone.
        if (auto form = qobject_cast<TForm *>(screen()))
            form->frameWindow()->close();
        break;
    case Kind::Minimize:
    case Kind::Maximize:
        if (auto form = qobject_cast<TForm *>(screen()))
            form->SetWindowState(command.kind == Kind::Minimize ? TWindowState::wsMinimized
                                                                : TWindowState::wsMaximized);
        break;
    case Kind::Focus:
        focusControl(control(command.names.at(0)));
        break;
    case Kind::Type:
        typeText(control(command.names.at(0)), command.text);
        break;
    case Kind::Paste:
        pasteText(control(command.names.at(0)), command.text);
        break;
    case Kind::Clear:
        clearControl(control(command.names.at(0)));
        break;
    case Kind::Tab: {
        reactivate();
        // The key goes to whichever widget has the focus, so the normal tab order and leave checks
        // apply. Without one, nothing is sent.
        if (QWidget *focus = focusedWidget(m_shell.mainWindow())) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
            QApplication::sendEvent(focus, &press);
        }
        break;
    }
    case Kind::Click: {
        auto button = qobject_cast<QAbstractButton *>(control(command.names.at(0)));
        if (!button)
            throw ScriptError(QStringLiteral("bad argument: %1 is not a button").arg(command.names.at(0)));
        // click() returns after the button's handlers are done, including waits that run their own
        // event loop, so the flag covers the progress lines reported in that time.
        m_clicking = true;
        button->click();
        m_clicking = false;
        m_cancelArmed.clear(); // armed for one click only
        break;
    }
    case Kind::Cancel:
        // Presses nothing yet, so it must come before its click. The text has to equal a phase
        // name: "download" cancels at the first download line.
        m_cancelArmed = command.text;
        break;
    case Kind::Pick:
        pick(control(command.names.at(0)), command.pickRow);
        break;
    case Kind::State:
        printState(command.names);
        break;
    case Kind::App:
        printApp();
        break;
    case Kind::Shot:
        shot(command.text);
        break;
    }
}

QWidget *ScriptRunner::screen() const
{
    // Commands work on the first screen in the shell's list. Throwing when there is none spares
    // the callers a null check.
    const QList<QWidget *> screens = Shell::screens();
    if (screens.isEmpty())
        throw ScriptError(QStringLiteral("no screen is open"));
    return screens.first();
}

QWidget *ScriptRunner::control(const QString &name) const
{
    QWidget *form = screen();
    // Searches all levels below the screen by object name.
    QWidget *found = form->findChild<QWidget *>(name);
    if (!found)
        throw ScriptError(QStringLiteral("unknown control %1").arg(name));
    return found;
}

void ScriptRunner::reactivate() const
{
    // Offscreen re-activates nothing after a modal box: do what the window manager would.
    MainWindow *window = m_shell.mainWindow();
    if (!window->isActiveWindow()) {
        window->activateWindow();
        QApplication::setActiveWindow(window);
    }
    // An empty list is accepted here, unlike in screen(), because the tab command also works with
    // no screen open.
    const QList<QWidget *> screens = Shell::screens();
    if (auto form = screens.isEmpty() ? nullptr : qobject_cast<TForm *>(screens.first())) {
        auto sub = qobject_cast<QMdiSubWindow *>(form->frameWindow());
        if (sub && window->mdiArea()->activeSubWindow() != sub)
            window->mdiArea()->setActiveSubWindow(sub);
    }
}

bool ScriptRunner::focusControl(QWidget *control) const
{
    reactivate();
    // The widget that takes the focus may be an inner part of the control. settle() then lets the
    // leave checks of the previous control run before the result is tested.
    ControlReader::focusTarget(control)->setFocus(Qt::MouseFocusReason);
    settle();
    reactivate(); // a check that refused the move showed a box: the window gets its focus back
    if (ControlReader::holdsFocus(control))
        return true;
    // A check holds the focus elsewhere (or the control takes none): say so rather than act on the
    // control that has it.
    m_out(AutomationFormat::refusedLine(control->objectName(), ControlReader::focusedControlName(screen())));
    return false;
}

void ScriptRunner::typeText(QWidget *control, const QString &text) const
{
    // The refusal is already printed, and the script carries on with its next line.
    if (!focusControl(control))
        return;
    QString keys = text;
    if (qobject_cast<TDateEditPlus *>(control)) {
        keys.clear(); // MM/YYYY: the editor places the digits itself
        for (QChar c : text) {
            if (c.isDigit())
                keys += c;
        }
    }
    // Selects the old text so that the first key replaces it. With an empty text no key is sent
    // and the old content stays.
    if (QLineEdit *edit = lineEditOf(control))
        edit->selectAll();
    for (QChar c : keys) {
        // Keys go to the control only: once a key's handling moved the focus away, typing stops.
        QWidget *focus = focusedWidget(m_shell.mainWindow());
        if (!focus || !ControlReader::holdsFocus(control))
            break;
        // Capitals are sent without Shift; the event's text carries the case.
        QKeyEvent press(QEvent::KeyPress, keyOf(c), Qt::NoModifier, QString(c));
        QApplication::sendEvent(focus, &press);
        QKeyEvent release(QEvent::KeyRelease, keyOf(c), Qt::NoModifier, QString(c));
        QApplication::sendEvent(focus, &release);
        // Work queued by one key is done before the next, so the focus test above sees its effect.
        settle();
    }
}

void ScriptRunner::pasteText(QWidget *control, const QString &text) const
{
    // Checked before the focus moves, so a wrong control name in the script sets off no leave
    // checks.
    QLineEdit *edit = lineEditOf(control);
    if (!edit)
        throw ScriptError(QStringLiteral("bad argument: %1 takes no text").arg(control->objectName()));
    if (!focusControl(control))
        return;
    // insert() replaces the selection in one step, without the key events that typeText() sends.
    edit->selectAll();
    edit->insert(text);
}

void ScriptRunner::clearControl(QWidget *control) const
{
    QLineEdit *edit = lineEditOf(control);
    if (!edit)
        throw ScriptError(QStringLiteral("bad argument: %1 takes no text").arg(control->objectName()));
    if (!focusControl(control))
        return;
    edit->selectAll();
    edit->del();
}

void ScriptRunner::pick(QWidget *control, int row)
{
    auto button = qobject_cast<TBtnPesquisa *>(control);
    if (!button)
        throw ScriptError(
            QStringLiteral("bad argument: %1 is not a lookup button").arg(control->objectName()));
    // Set before the click because onList() runs inside it. A bad row comes back through
    // m_pickError and is thrown here, once the button's handlers have finished.
    m_pendingPick = row;
    m_pickError.clear();
    button->click();
    // Drops a wish that no list took up, so that a later click does not pick a row by surprise.
    m_pendingPick = 0;
    if (!m_pickError.isEmpty())
        throw ScriptError(m_pickError);
}

bool ScriptRunner::onList(TLookupDialog &list)
{
    // Every row is printed, so fetch them all (the list fetches lazily).
    if (QAbstractItemModel *model = list.view()->model()) {
        while (model->canFetchMore(QModelIndex()))
            model->fetchMore(QModelIndex());
    }
    const int rows = list.rowCount();
    m_out(AutomationFormat::listLine(list.windowTitle(), rows));
    for (int i = 0; i < rows; ++i)
        m_out(AutomationFormat::rowLine(i + 1, list.rowTexts(i)));
    // Taken and cleared at once, so a second list opened by the same click is printed but not
    // answered. 0 means that no pick is pending.
    const int wanted = std::exchange(m_pendingPick, 0);
    if (wanted == 0)
        return false;
    if (wanted > rows) {
        m_pickError = QStringLiteral("bad argument: row %1 of a list of %2 rows").arg(wanted).arg(rows);
        return false;
    }
    // Scripts count rows from 1, as printed above, and the dialog from 0: row 3 is index 2.
    list.pickRow(wanted - 1);
    return true;
}

void ScriptRunner::printState(const QStringList &names) const
{
    QList<QWidget *> controls;
    // Without names, the state covers the grbDadosRel group if the screen has one, else the whole
    // screen.
    if (names.isEmpty()) {
        QWidget *form = screen();
        QWidget *group = form->findChild<QWidget *>(QStringLiteral("grbDadosRel"));
        controls = ControlReader::controlsInTabOrder(group ? group : form);
    } else {
        // All names are looked up before anything is printed, so one unknown name gives an error
        // and no partial output.
        for (const QString &name : names)
            controls.append(control(name));
    }
    for (const QWidget *widget : controls)
        m_out(AutomationFormat::stateLine(ControlReader::stateOf(widget)));
}

void ScriptRunner::printApp() const
{
    const PluginLoader &plugin = m_shell.plugin();
    m_out(AutomationFormat::appLine(static_cast<int>(Shell::screens().size()), plugin.boIdCriado(),
                                    plugin.frmRedfAssigned(), Application ? Application->Cursor() : 0));
}

void ScriptRunner::shot(const QString &file) const
{
    const QPixmap picture = m_shell.mainWindow()->grab();
    if (!picture.save(file, "PNG"))
        throw ScriptError(QStringLiteral("bad argument: cannot write %1").arg(file));
    // Confirmed on m_err, which keeps m_out to the lines that describe the program.
    m_err(QStringLiteral("shot %1").arg(file));
}
