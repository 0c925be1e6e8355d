#pragma once

#include "MessageDialog.h"

#include <QMainWindow>
#include <QPair>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class EngineDatabase;
class QMdiArea;
class ScopedDialogObserver;
class QWidget;
class ScreenDriver;
class TApplication;
class TdtmDBGeral;
class TfrmRedf;

// The screen as the host shell runs it: an MDI frame, the application object, the shared data module on
// a real company database (SQLite, or PostgreSQL when the engine is "QPSQL"), the shell's settings file,
// and an observer that records every message dialog.
class ScreenFixture
{
public:
    ScreenFixture();
    ~ScreenFixture();

    // Sets everything up; appServerPort 0 points the settings at a port where nothing listens.
    // Returns an error text, empty on success.
    QString setUp(const QString &engine, int appServerPort = 0);
    void writeSettings(int appServerPort, bool withPort = true);
    QString settingsFile() const;

    TfrmRedf *open(); // IniProc; nullptr when it raised (error in lastError)
    void closeScreen();
    void activate();
    // Lets the real modal boxes show in place of recording them in messages.
    void showRealDialogs();

    // Drives the real widgets through the screen driver with the automation script's control commands
    // ("type NAME TEXT", "paste NAME TEXT", "clear NAME", "focus NAME", "tab", "click NAME",
    // "pick NAME N", "pick NAME cancel"; a month editor takes MM/YYYY), and "set NAME TEXT" for
    // programmatic entry (no focus moves, no key events). Returns the first error ("line: reason"),
    // empty when every step ran; a refused focus is no error (it is listed in refusals).
    [[nodiscard]] QString run(const QStringList &steps);
    [[nodiscard]] QString step(const QString &line);

    QWidget *control(const QString &name) const;
    // The screen's control that holds the focus, as the automation mode reads it.
    QString focusedName() const;

    QList<QPair<TMsgDlgType, QString>> messages;
    QStringList lists;    // "Title|rows" of each lookup list shown
    QStringList refusals; // "control|control that kept the focus" of each refused focus
    QString lastError;
    // The application server account written into shell.ini ([AppServer] User, PasswordFile).
    QString appServerUser;
    QString appServerPasswordFile;
    QMdiArea *mdi() const { return m_mdi; }
    QMainWindow *window() const { return m_window.get(); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QMainWindow> m_window;
    QMdiArea *m_mdi = nullptr;
    std::unique_ptr<TApplication> m_application;
    std::unique_ptr<TdtmDBGeral> m_data;
    std::unique_ptr<ScreenDriver> m_driver;
    std::unique_ptr<EngineDatabase> m_database;
    std::unique_ptr<ScopedDialogObserver> m_dialogs;
    QString m_previousSettingsFile; // put back when the fixture goes
};
