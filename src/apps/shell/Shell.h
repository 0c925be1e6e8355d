#pragma once

#include "PluginLoader.h"
#include "ShellSettings.h"

#include <QList>
#include <QObject>

#include <memory>

class MainWindow;
class QWidget;
class TApplication;
class TdtmDBGeral;

// The host shell: the application object, the shared data module, the frame and the screen's plug-in.
class Shell : public QObject
{
    Q_OBJECT
public:
    explicit Shell(ShellSettings settings, QObject *parent = nullptr);
    ~Shell() override;

    // Opens the company database and builds the frame. Raises Exception with a message for the user.
    void start();

    MainWindow *mainWindow() const { return m_window.get(); }
    const PluginLoader &plugin() const { return m_plugin; }
    const ShellSettings &settings() const { return m_settings; }

    // What the menu entry does: loads the plug-in once and calls IniProc; a failure is shown.
    void openRedf();

    // The live screens (widgets of class TfrmRedf).
    static QList<QWidget *> screens();

private:
    ShellSettings m_settings;
    std::unique_ptr<TApplication> m_application;
    std::unique_ptr<TdtmDBGeral> m_dataModule;
    std::unique_ptr<MainWindow> m_window;
    PluginLoader m_plugin;
};
