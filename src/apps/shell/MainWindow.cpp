/*
 * Builds the main window, an MDI area with its menus, and decides when it may close. The Fiscal
 * entry runs a callback given by the creator, so the window does not itself know what that opens.
 */
#include "MainWindow.h"

#include "BlockingWait.h"
#include "ShowAvi.h"
#include "SuiteIcon.h"

#include <QAction>
#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>

MainWindow::MainWindow(std::function<void()> openRedf, QWidget *parent)
    : QMainWindow(parent), m_mdiArea(new QMdiArea(this))
{
    setObjectName(QStringLiteral("redfShell"));
    setWindowTitle(QStringLiteral("Gestão Empresarial - Módulo Fiscal"));
    setWindowIcon(SuiteIcon::icon());
    m_mdiArea->setObjectName(QStringLiteral("mdiArea"));
    m_mdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_mdiArea);

    QMenu *file = menuBar()->addMenu(QStringLiteral("&Arquivo"));
    QAction *quit = file->addAction(QStringLiteral("&Sair"));
    quit->setShortcut(QKeySequence::Quit);
    // Goes through close() rather than quitting the application, so that closeEvent() can still
    // refuse.
    connect(quit, &QAction::triggered, this, &QWidget::close);

    QMenu *fiscal = menuBar()->addMenu(QStringLiteral("&Fiscal"));
    m_openRedf = fiscal->addAction(QStringLiteral("Registro Eletrônico de Documento Fiscal - REDF"));
    m_openRedf->setObjectName(QStringLiteral("actRedf"));
    // The action keeps its own copy of the callback, which must not be empty: calling an empty
    // std::function throws.
    connect(m_openRedf, &QAction::triggered, this, [openRedf = std::move(openRedf)] { openRedf(); });

    QMenu *window = menuBar()->addMenu(QStringLiteral("&Janela"));
    connect(window->addAction(QStringLiteral("&Cascata")), &QAction::triggered, m_mdiArea,
            &QMdiArea::cascadeSubWindows);
    connect(window->addAction(QStringLiteral("&Lado a lado")), &QAction::triggered, m_mdiArea,
            &QMdiArea::tileSubWindows);

    resize(1024, 700);
}

MainWindow::~MainWindow() = default;

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Refused before any subwindow is asked to close, so a refusal here leaves them all open.
    if (ShowAviActive() || BlockingWait::active()) {
        event->ignore();
        return;
    }
    m_mdiArea->closeAllSubWindows();
    const QList<QMdiSubWindow *> windows = m_mdiArea->subWindowList();
    // A subwindow may refuse to close, and then the main window stays too. Visibility is tested
    // rather than an empty list, because a closed subwindow can remain listed while hidden or
    // awaiting deletion.
    const bool oneStays =
        std::any_of(windows.begin(), windows.end(), [](const QMdiSubWindow *w) { return w->isVisible(); });
    if (oneStays)
        event->ignore();
    else
        event->accept();
}
