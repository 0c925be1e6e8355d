/*
 * Builds the host environment the screen runs in and takes it down again. start() publishes the
 * application object and the data module through global pointers before the frame exists, and
 * openRedf() then enters the plug-in from the menu.
 */
#include "Shell.h"

#include "Exception.h"
#include "MainWindow.h"
#include "MessageDialog.h"
#include "TApplication.h"
#include "TdtmDBGeral.h"
#include "WebSettings.h"

#include <QApplication>
#include <QWidget>

#include <exception>
#include <utility>

// The plug-in path is read from m_settings, which must stay declared before m_plugin; the
// parameter is already moved from.
Shell::Shell(ShellSettings settings, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_plugin(m_settings.pluginPath)
{
}

Shell::~Shell()
{
    // The screens go with the frame, before the database and the application object they use.
    m_window.reset();
    // The global is cleared only while it still points to this shell's own module.
    if (dtmDBGeral == m_dataModule.get())
        dtmDBGeral = nullptr;
    m_dataModule.reset();
    if (Application == m_application.get())
        Application = nullptr;
    m_application.reset();
}

void Shell::start()
{
    m_application = std::make_unique<TApplication>();
    Application = m_application.get();
    WebSettings::setSettingsFile(m_settings.file);

    m_dataModule = std::make_unique<TdtmDBGeral>();
    dtmDBGeral = m_dataModule.get();
    m_dataModule->open(m_settings.database);

    m_window = std::make_unique<MainWindow>([this] { openRedf(); });
    Application->setMdiArea(m_window->mdiArea());
}

void Shell::openRedf()
{
    try {
        m_plugin.callIniProc();
    } catch (...) {
        const QString text = exceptionText(std::current_exception());
        if (!text.isEmpty()) // a silent abort shows nothing
            MessageDlg(QStringLiteral("Não foi possível abrir a tela: ") + text, TMsgDlgType::mtError);
    }
}

QList<QWidget *> Shell::screens()
{
    QList<QWidget *> found;
    const QList<QWidget *> all = QApplication::allWidgets();
    for (QWidget *widget : all) {
        // Matched by class name through the meta-object, so the shell needs no declaration of the
        // plug-in's class.
        if (widget->inherits("TfrmRedf"))
            found.append(widget);
    }
    return found;
}
