#pragma once

#include "MessageDialog.h"
#include "ProgressLines.h"
#include "ScreenDriver.h"
#include "ScriptCommand.h"
#include "ShowAvi.h"

#include <QString>

#include <functional>

class QIODevice;
class QWidget;
class Shell;
class TLookupDialog;

// Runs an automation script against the shell: drives the real widgets through the screen driver and reports
// each observation (dialogs, wait animation, lookup lists, states) as one line through the output.
// While it exists, dialogs, the wait animation and lookup lists are observed instead of shown.
class ScriptRunner
{
public:
    using Output = std::function<void(const QString &line)>;
    using ErrorOutput = std::function<void(const QString &line)>;

    ScriptRunner(Shell &shell, Output output, ErrorOutput errors);
    ~ScriptRunner();
    ScriptRunner(const ScriptRunner &) = delete;
    ScriptRunner &operator=(const ScriptRunner &) = delete;

    // Executes the script line by line (it may be a pipe still being written). Returns the exit status:
    // 0 when the script ran to its end, 2 on a script error (reported with its line number).
    int run(QIODevice &script);

    // Executes one command; a script error (unknown control, bad argument) raises an exception that
    // run() reports with the line number.
    void execute(const ScriptCommand &command);

private:
    QWidget *screen() const;
    QWidget *control(const QString &name) const;
    void reactivate() const;
    void printList(TLookupDialog &list) const;
    void printState(const QStringList &names) const;
    void printApp() const;
    void shot(const QString &file) const;

    Shell &m_shell;
    Output m_out;
    ErrorOutput m_err;
    MessageDialog::Observer m_previousMessageObserver;
    ShowAviObserver::Observer m_previousWaitObserver;
    ShowAviObserver::ProgressObserver m_previousProgressObserver;
    ProgressLines m_progress;
    QString m_cancelArmed; // the phase whose first progress line presses Cancelar, during the next click
    bool m_clicking = false;
    ScreenDriver m_driver; // last: built once the observers above are in place
};
