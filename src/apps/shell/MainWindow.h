#pragma once

#include <QMainWindow>

#include <functional>

class QAction;
class QMdiArea;

// The shell's frame: menus and the MDI area the screens live in.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(std::function<void()> openRedf, QWidget *parent = nullptr);
    ~MainWindow() override;

    QMdiArea *mdiArea() const { return m_mdiArea; }
    // "Fiscal" > "Registro Eletrônico de Documento Fiscal - REDF".
    QAction *openRedfAction() const { return m_openRedf; }

protected:
    // Closes the screens as the user would; refuses while a wait runs or a screen stays open.
    void closeEvent(QCloseEvent *event) override;

private:
    QMdiArea *m_mdiArea;
    QAction *m_openRedf;
};
