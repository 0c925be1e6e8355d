#pragma once

#include "ScriptCommand.h"
#include "TBtnPesquisa.h"

#include <QString>

#include <functional>

class QLineEdit;
class QMainWindow;
class QMdiArea;
class QWidget;
class TLookupDialog;

// Drives the open screen's controls with real events, as a user at the keyboard and mouse would:
// focus, type, paste, clear, tab, click, pick. The shell's automation mode and the widget tests both act
// through it. Every action returns an error text (empty when it ran) rather than failing by itself;
// a focus a check refused is no error: the refusal observer hears it and the action stops there.
// While it exists, lookup lists are answered by the driver instead of shown.
class ScreenDriver
{
public:
    struct Host
    {
        std::function<QWidget *()> screen; // the open screen; nullptr when none is open
        std::function<void()> activate;    // gives the activation back as a window manager would
    };
    using ListObserver = std::function<void(TLookupDialog &list)>;
    using RefusalObserver = std::function<void(const QString &control, const QString &focusedControl)>;

    explicit ScreenDriver(Host host);
    ~ScreenDriver();
    ScreenDriver(const ScreenDriver &) = delete;
    ScreenDriver &operator=(const ScreenDriver &) = delete;

    void setListObserver(ListObserver observer) { m_onList = std::move(observer); }
    void setRefusalObserver(RefusalObserver observer) { m_onRefusal = std::move(observer); }

    // Runs one control command (focus, type, paste, clear, tab, click, pick); any other kind is an error.
    [[nodiscard]] QString execute(const ScriptCommand &command);

    // The named control of the open screen; nullptr with the reason in error.
    QWidget *control(const QString &name, QString &error) const;

    // What a window manager does after a modal box: the window active again, the screen's frame the
    // active sub-window of the area.
    static void reactivate(QMainWindow &window, QMdiArea &area, QWidget *screen);

    // Lets queued work run and releases windows closed with deleteLater, so the next action sees the
    // widgets as they are now.
    static void settle();

private:
    // Gives the control the focus; whether it still holds it once the checks that ran have answered.
    bool focus(QWidget *control) const;
    QString type(QWidget *control, const QString &text) const;
    // paste, clear: the line edit's whole text selected, then changed (insert, del).
    QString replaceText(QWidget *control, const std::function<void(QLineEdit &)> &change) const;
    QString tab() const;
    QString click(QWidget *control) const;
    QString pick(QWidget *control, int row);
    bool onList(TLookupDialog &list);

    Host m_host;
    ListObserver m_onList;
    RefusalObserver m_onRefusal;
    int m_pendingPick = 0;
    QString m_pickError;
    TBtnPesquisa::PickHook m_previousPickHook;
};
