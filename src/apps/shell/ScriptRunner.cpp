/*
 * Carries out script commands one at a time on the open screen and prints what follows from them
 * as text lines. run() reads and parses a line, execute() passes it to the shell or to the screen
 * driver, and settle() is called before the next line is read. Observations arrive through
 * callbacks registered in the constructor, which can fire while a command is still running.
 * m_cancelArmed and m_clicking tie a cancel command to the click that comes after it.
 */
#include "ScriptRunner.h"

#include "AutomationFormat.h"
#include "ControlReader.h"
#include "MainWindow.h"
#include "ScriptParser.h"
#include "Shell.h"
#include "TApplication.h"
#include "TForm.h"
#include "TLookupDialog.h"

#include <QFileDevice>
#include <QIODevice>
#include <QPixmap>
#include <QPushButton>

#include <exception>
#include <stdexcept>
#include <utility>

namespace {

// Sets a mistake in the script, which ends the run with status 2, apart from a failure of the
// screen's code, which is shown to the user while the script goes on.
class ScriptError : public std::runtime_error
{
public:
    explicit ScriptError(const QString &reason) : std::runtime_error(reason.toStdString()) {}
};

// The screen the commands act on; nullptr when none is open.
QWidget *openScreen()
{
    const QList<QWidget *> screens = Shell::screens();
    return screens.isEmpty() ? nullptr : screens.first();
}

} // namespace

// m_progress is given the member m_out because the parameter has already been moved from; this
// relies on m_out being declared before it.
ScriptRunner::ScriptRunner(Shell &shell, Output output, ErrorOutput errors)
    : m_shell(shell), m_out(std::move(output)), m_err(std::move(errors)), m_progress(m_out),
      m_driver({openScreen, [this] { reactivate(); }})
{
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
        // Acts only inside a click and only for the armed phase: with "download" armed, a first
        // line of "generation" is passed over and that of "download" presses the button. Disarming
        // comes before the press, so progress reported during it cannot press again.
        if (!m_clicking || phase != m_cancelArmed)
            return;
        m_cancelArmed.clear();
        if (QPushButton *cancel = ShowAviCancelButton())
            cancel->click();
    });
    m_driver.setListObserver([this](TLookupDialog &list) { printList(list); });
    m_driver.setRefusalObserver([this](const QString &name, const QString &focused) {
        m_out(AutomationFormat::refusedLine(name, focused));
    });
}

ScriptRunner::~ScriptRunner()
{
    // The callbacks capture this, so the previous observers must be back in place before the
    // object is gone. They return in the reverse order of their setting.
    ShowAviObserver::setProgress(std::move(m_previousProgressObserver));
    ShowAviObserver::set(std::move(m_previousWaitObserver));
    MessageDialog::setObserver(std::move(m_previousMessageObserver));
}

int ScriptRunner::run(QIODevice &script)
{
    ScreenDriver::settle();
    int lineNumber = 0;
    while (true) {
        const QByteArray raw = script.readLine();
        // Counted before the line is looked at, so skipped lines count too: two skipped lines and
        // then a bad one are reported as "linha 3".
        ++lineNumber;
        // Tested before the end of the script, because a failed read also gives an empty line and
        // would otherwise pass for a normal end with status 0.
        if (auto *file = qobject_cast<QFileDevice *>(&script);
            file && file->error() != QFileDevice::NoError) {
            m_err(QStringLiteral("linha %1: não foi possível ler o roteiro: %2")
                      .arg(lineNumber)
                      .arg(file->errorString()));
            return 2;
        }
        // A blank line in the script still holds its newline, so it is not empty here. An empty
        // read ends the loop only when the device is at its end or can no longer be read.
        if (raw.isEmpty() && (script.atEnd() || !script.isReadable()))
            break;
        const ScriptParser::Result parsed = ScriptParser::parse(QString::fromUtf8(raw));
        if (parsed.skip)
            continue;
        if (!parsed.error.isEmpty()) {
            m_err(QStringLiteral("linha %1: %2").arg(lineNumber).arg(parsed.error));
            return 2;
        }
        try {
            execute(parsed.command);
        } catch (const ScriptError &error) {
            m_err(QStringLiteral("linha %1: %2").arg(lineNumber).arg(QString::fromStdString(error.what())));
            return 2;
        } catch (...) {
            // A failure of the screen's code that no handler boundary caught: shown like any other.
            Dispatcher::handleException(std::current_exception());
        }
        ScreenDriver::settle();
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
        // With no screen open, screen() throws a script error; a screen that is not a TForm is
        // left as it is.
        if (auto *form = qobject_cast<TForm *>(screen()))
            form->frameWindow()->close();
        break;
    case Kind::Minimize:
    case Kind::Maximize:
        if (auto *form = qobject_cast<TForm *>(screen()))
            form->SetWindowState(command.kind == Kind::Minimize ? TWindowState::wsMinimized
                                                                : TWindowState::wsMaximized);
        break;
    case Kind::Focus:
    case Kind::Type:
    case Kind::Paste:
    case Kind::Clear:
    case Kind::Tab:
    case Kind::Pick:
        if (const QString error = m_driver.execute(command); !error.isEmpty())
            throw ScriptError(error);
        break;
    case Kind::Click: {
        m_clicking = true;
        // The error is kept rather than thrown at once, so that the click flag and the armed phase
        // are reset first, even when the click is refused.
        const QString error = m_driver.execute(command);
        m_clicking = false;
        m_cancelArmed.clear(); // armed for one click only
        if (!error.isEmpty())
            throw ScriptError(error);
        break;
    }
    case Kind::Cancel:
        m_cancelArmed = command.text;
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
    QWidget *form = openScreen();
    if (!form)
        throw ScriptError(QStringLiteral("nenhuma tela aberta"));
    return form;
}

QWidget *ScriptRunner::control(const QString &name) const
{
    QString error;
    QWidget *found = m_driver.control(name, error);
    if (!found)
        throw ScriptError(error);
    return found;
}

void ScriptRunner::reactivate() const
{
    ScreenDriver::reactivate(*m_shell.mainWindow(), *m_shell.mainWindow()->mdiArea(), openScreen());
}

void ScriptRunner::printList(TLookupDialog &list) const
{
    const int rows = list.rowCount();
    m_out(AutomationFormat::listLine(list.windowTitle(), rows));
    for (int i = 0; i < rows; ++i)
        m_out(AutomationFormat::rowLine(i + 1, list.rowTexts(i)));
}

void ScriptRunner::printState(const QStringList &names) const
{
    QList<QWidget *> controls;
    if (names.isEmpty()) {
        QWidget *form = screen();
        QWidget *group = form->findChild<QWidget *>(QStringLiteral("grbDadosRel"));
        controls = ControlReader::controlsInTabOrder(group ? group : form);
    } else {
        // Every name is looked up before the first line is printed, so one unknown name gives an
        // error and no partial list.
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
        throw ScriptError(QStringLiteral("argumento inválido: não foi possível gravar %1").arg(file));
    // Goes to the error output, which keeps the main output to observations of the screen.
    m_err(QStringLiteral("shot %1").arg(file));
}
