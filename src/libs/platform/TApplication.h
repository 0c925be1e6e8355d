#pragma once

#include "Exception.h"
#include "PlatformExport.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <exception>
#include <memory>

class QMdiArea;
class TForm;

// Cursor codes of the application-wide cursor.
constexpr int crDefault = 0;
constexpr int crHourGlass = -11;

// The application object of the host process: owns the forms it creates, knows the MDI frame they go
// into, keeps the application-wide cursor and handles errors that escape event handlers.
class PLATFORM_EXPORT TApplication : public QObject
{
    Q_OBJECT
public:
    explicit TApplication(QObject *parent = nullptr);
    ~TApplication() override;

    void setMdiArea(QMdiArea *area);
    QMdiArea *mdiArea() const;

    // Creates a form owned by the application: constructs it (its layout), stores it in reference,
    // binds its events and runs its creation step. A failure deletes the half-built form, sets
    // reference to nullptr and propagates.
    template <class T> void CreateForm(T *&reference)
    {
        auto form = std::make_unique<T>();
        reference = form.get();
        try {
            adoptForm(form.get());
        } catch (...) {
            reference = nullptr;
            throw;
        }
        static_cast<void>(form.release()); // the application owns it now
    }

    // The forms the application owns that are still alive.
    QList<TForm *> forms() const;

    int Cursor() const { return m_cursor; }
    void SetCursor(int code);

    // EAbort is dropped; any other error is shown once in an error dialog.
    void HandleException(const std::exception_ptr &error);

private:
    void adoptForm(TForm *form); // binds, places into the frame, runs OnCreate; raises on failure

    QPointer<QMdiArea> m_mdiArea;
    QList<QPointer<TForm>> m_forms;
    int m_cursor = crDefault;
};

// The one application object; the host shell creates it before loading any plug-in.
extern PLATFORM_EXPORT TApplication *Application;
