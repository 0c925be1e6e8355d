#pragma once

#include "PlatformExport.h"
#include "TEvent.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QWidget>

class QMdiSubWindow;

enum class TFormStyle { fsNormal, fsMDIChild };
enum class TWindowState { wsNormal, wsMinimized, wsMaximized };

// One row of a layout's event table: the control's object name (empty for the form itself), the event
// name ("OnExit", "OnChange", "OnKeyPress", "OnClick", "OnCreate", "OnClose", "OnActivate", or one a
// TEventHost component knows) and the handler's method name on the form.
struct TEventBinding
{
    const char *control;
    const char *event;
    const char *handler;
};

// A form as the suite's screens know it: built by its constructors (base layout first, then the derived
// one), events bound by name once the whole object exists, OnCreate run by TApplication::CreateForm,
// shown as an MDI child of the application's frame, closed through OnClose with a close action.
class PLATFORM_EXPORT TForm : public QWidget
{
    Q_OBJECT
public:
    explicit TForm(QWidget *parent = nullptr);
    ~TForm() override;

    TNotifyEvent OnCreate;
    TNotifyEvent OnActivate;
    TCloseEvent OnClose;

    TFormStyle FormStyle() const { return m_formStyle; }
    void SetFormStyle(TFormStyle style) { m_formStyle = style; }

    // The client area size as designed; the MDI frame sizes the child window around it.
    void SetClientSize(int width, int height);
    void SetDesignedPosition(int left, int top);
    void SetVisibleAtCreation(bool visible) { m_visibleAtCreation = visible; }
    bool VisibleAtCreation() const { return m_visibleAtCreation; }

    void Show();
    void SetWindowState(TWindowState state);
    TWindowState WindowState() const;

    // The form's window in the frame (the MDI sub-window), or the form itself for a normal form.
    QWidget *frameWindow() const;

    // True while a blocking wait runs over the form: closing is refused.
    void SetBusy(bool busy) { m_busy = busy; }
    bool Busy() const { return m_busy; }

    // True once the form is released, while its close action hides or minimizes it and while it is
    // destroyed: focus moves then are not the user's.
    bool Closing() const { return m_released || m_hiding; }

    // Called by TApplication::CreateForm once construction has finished.
    void afterConstruction(QWidget *mdiArea);

    QSize sizeHint() const override;

protected:
    // Constructors add the event tables of their layouts; they are bound in afterConstruction.
    void addEventTable(const QList<TEventBinding> &table);

    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    class SubWindow;

    void bindEvents();
    void bindOne(const TEventBinding &row);
    void bindControlEvent(QObject *control, const TEventBinding &row);
    void placeInto(QWidget *mdiArea);
    void release();

    QList<QList<TEventBinding>> m_eventTables;
    QPointer<QMdiSubWindow> m_subWindow;
    TFormStyle m_formStyle = TFormStyle::fsNormal;
    bool m_visibleAtCreation = true;
    bool m_busy = false;
    bool m_released = false;
    bool m_hiding = false;
    bool m_hasDesignedPosition = false;
    QPoint m_designedPosition;
    QSize m_clientSize;
};
