#include "TApplication.h"

#include "Dispatcher.h"
#include "PlatformLog.h"
#include "TForm.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMdiArea>

TApplication *Application = nullptr;

TApplication::TApplication(QObject *parent) : QObject(parent)
{
    if (Application)
        qCWarning(lcPlatform) << "a second TApplication replaces the first one";
    Application = this;
}

TApplication::~TApplication()
{
    const QList<QPointer<TForm>> forms = std::exchange(m_forms, {});
    for (const QPointer<TForm> &form : forms) {
        // The sub-window owns an MDI child; deleting it takes the form along.
        if (form)
            delete form->frameWindow();
    }
    if (m_cursor != crDefault)
        SetCursor(crDefault);
    if (Application == this)
        Application = nullptr;
}

void TApplication::setMdiArea(QMdiArea *area)
{
    m_mdiArea = area;
}

QMdiArea *TApplication::mdiArea() const
{
    return m_mdiArea;
}

QList<TForm *> TApplication::forms() const
{
    QList<TForm *> alive;
    for (const QPointer<TForm> &form : m_forms) {
        if (form)
            alive.append(form);
    }
    return alive;
}

void TApplication::SetCursor(int code)
{
    m_cursor = code;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    if (code == crHourGlass) {
        const QCursor *current = QGuiApplication::overrideCursor();
        // One level only: a second hourglass must not need a second restore.
        if (!current || current->shape() != Qt::WaitCursor)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        return;
    }
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

void TApplication::HandleException(const std::exception_ptr &error)
{
    Dispatcher::showException(error);
}

void TApplication::adoptForm(TForm *form)
{
    m_forms.removeAll(QPointer<TForm>());
    form->afterConstruction(m_mdiArea);
    m_forms.append(form);
    form->OnCreate.call(form);
    if (form->VisibleAtCreation())
        form->Show();
}
