#include "TForm.h"

#include "ControlEvents.h"
#include "Exception.h"
#include "HandlerBinding.h"
#include "PlatformLog.h"
#include "TEventHost.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QIcon>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScopedValueRollback>

// The MDI frame window of one form. It owns the form; when it goes first it tells the form, which
// then must not delete it again.
class TForm::SubWindow : public QMdiSubWindow
{
public:
    explicit SubWindow(TForm *form) : m_form(form)
    {
        setAttribute(Qt::WA_DeleteOnClose);
        setWidget(form);
    }

    ~SubWindow() override
    {
        if (m_form)
            m_form->m_subWindow = nullptr;
    }

    // The form is being deleted on its own: let it go before this window is deleted.
    void detach()
    {
        m_form = nullptr;
        setWidget(nullptr);
    }

private:
    TForm *m_form;
};

namespace {

QString latin(const char *text)
{
    return QString::fromLatin1(text);
}

} // namespace

TForm::TForm(QWidget *parent) : QWidget(parent) {}

TForm::~TForm()
{
    m_released = true;
    if (m_subWindow) {
        auto *subWindow = static_cast<SubWindow *>(m_subWindow.data());
        m_subWindow = nullptr;
        subWindow->detach();
        delete subWindow;
    }
}

void TForm::SetClientSize(int width, int height)
{
    m_clientSize = QSize(width, height);
    resize(m_clientSize);
    updateGeometry();
    if (m_subWindow)
        m_subWindow->resize(m_subWindow->sizeHint());
}

void TForm::SetDesignedPosition(int left, int top)
{
    m_designedPosition = QPoint(left, top);
    m_hasDesignedPosition = true;
}

QSize TForm::sizeHint() const
{
    return m_clientSize.isValid() ? m_clientSize : QWidget::sizeHint();
}

void TForm::Show()
{
    if (!m_subWindow) {
        show();
        raise();
        activateWindow();
        return;
    }
    show();
    m_subWindow->show();
    m_subWindow->raise();
    if (QMdiArea *area = m_subWindow->mdiArea())
        area->setActiveSubWindow(m_subWindow);
}

void TForm::SetWindowState(TWindowState state)
{
    QWidget *frame = frameWindow();
    if (!frame->isVisible()) {
        const Qt::WindowStates kept = frame->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
        const Qt::WindowStates wanted = state == TWindowState::wsMinimized   ? Qt::WindowMinimized
                                        : state == TWindowState::wsMaximized ? Qt::WindowMaximized
                                                                             : Qt::WindowNoState;
        frame->setWindowState(kept | wanted);
        return;
    }
    switch (state) {
    case TWindowState::wsNormal:
        frame->showNormal();
        break;
    case TWindowState::wsMinimized:
        frame->showMinimized();
        break;
    case TWindowState::wsMaximized:
        frame->showMaximized();
        break;
    }
}

TWindowState TForm::WindowState() const
{
    const Qt::WindowStates state = frameWindow()->windowState();
    if (state & Qt::WindowMinimized)
        return TWindowState::wsMinimized;
    if (state & Qt::WindowMaximized)
        return TWindowState::wsMaximized;
    return TWindowState::wsNormal;
}

QWidget *TForm::frameWindow() const
{
    if (m_subWindow)
        return m_subWindow;
    return const_cast<TForm *>(this);
}

void TForm::afterConstruction(QWidget *mdiArea)
{
    bindEvents();
    if (m_formStyle == TFormStyle::fsMDIChild)
        placeInto(mdiArea);
    else if (m_hasDesignedPosition)
        move(m_designedPosition);
}

void TForm::addEventTable(const QList<TEventBinding> &table)
{
    m_eventTables.append(table);
}

void TForm::placeInto(QWidget *mdiArea)
{
    auto *area = qobject_cast<QMdiArea *>(mdiArea);
    if (!area) {
        qCWarning(lcPlatform) << metaObject()->className()
                              << "has no MDI frame; it opens as a window of its own";
        return;
    }
    const QIcon icon = windowIcon(); // the frame window shows the form's own icon
    auto *subWindow = new SubWindow(this);
    subWindow->setWindowIcon(icon);
    area->addSubWindow(subWindow);
    m_subWindow = subWindow;
    subWindow->resize(subWindow->sizeHint());
    if (m_hasDesignedPosition)
        subWindow->move(m_designedPosition);
    connect(area, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow *window) {
        if (window && window == m_subWindow)
            OnActivate.fire(this);
    });
}

void TForm::release()
{
    m_released = true; // before hiding: the hide hands the focus on within the form
    if (m_subWindow) {
        m_subWindow->hide();
        m_subWindow->deleteLater();
    }
    deleteLater();
}

void TForm::closeEvent(QCloseEvent *event)
{
    if (m_released) {
        event->accept();
        return;
    }
    if (m_busy) {
        event->ignore();
        return;
    }
    TCloseAction action = caHide;
    if (!OnClose.fire(this, action)) {
        event->ignore();
        return;
    }
    switch (action) {
    case caFree:
        event->accept();
        release();
        break;
    case caHide:
        // Accepting would let a sub-window that deletes itself on close take the form along.
        if (m_subWindow) {
            event->ignore();
            const QScopedValueRollback hiding(m_hiding, true);
            m_subWindow->hide();
        } else {
            event->accept();
        }
        break;
    case caMinimize: {
        event->ignore();
        const QScopedValueRollback hiding(m_hiding, true);
        frameWindow()->showMinimized();
        break;
    }
    case caNone:
        event->ignore();
        break;
    }
}

bool TForm::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate && !m_subWindow && isWindow())
        OnActivate.fire(this);
    return QWidget::event(event);
}

void TForm::bindEvents()
{
    for (const QList<TEventBinding> &table : std::as_const(m_eventTables)) {
        for (const TEventBinding &row : table)
            bindOne(row);
    }
}

void TForm::bindOne(const TEventBinding &row)
{
    if (row.control && *row.control) {
        QObject *control = findChild<QObject *>(latin(row.control));
        if (!control)
            throw Exception(QStringLiteral("O controle %1 não foi encontrado no formulário %2.")
                                .arg(latin(row.control), latin(metaObject()->className())));
        bindControlEvent(control, row);
        return;
    }
    const QByteArray event(row.event);
    if (event == "OnCreate")
        OnCreate = HandlerBinding::notify(this, row.handler);
    else if (event == "OnActivate")
        OnActivate = HandlerBinding::notify(this, row.handler);
    else if (event == "OnClose")
        OnClose = HandlerBinding::closeAction(this, row.handler);
    else
        throw Exception(QStringLiteral("O formulário %1 não tem o evento %2.")
                            .arg(latin(metaObject()->className()), latin(row.event)));
}

void TForm::bindControlEvent(QObject *control, const TEventBinding &row)
{
    const QByteArray event(row.event);
    if (auto *host = dynamic_cast<TEventHost *>(control)) {
        if (host->bindEvent(event, this, row.handler))
            return;
    }
    if (auto *edit = qobject_cast<QLineEdit *>(control)) {
        if (event == "OnChange") {
            ControlEvents::attachChange(edit, HandlerBinding::notify(this, row.handler));
            return;
        }
        if (event == "OnKeyPress") {
            ControlEvents::attachKeyPress(edit, HandlerBinding::keyPress(this, row.handler));
            return;
        }
    }
    if (auto *button = qobject_cast<QAbstractButton *>(control); button && event == "OnClick") {
        ControlEvents::attachClick(button, HandlerBinding::notify(this, row.handler));
        return;
    }
    if (auto *widget = qobject_cast<QWidget *>(control); widget && event == "OnExit") {
        ControlEvents::attachExit(widget, HandlerBinding::notify(this, row.handler));
        return;
    }
    throw Exception(
        QStringLiteral("O controle %1 (%2) não tem o evento %3.")
            .arg(latin(row.control), latin(control->metaObject()->className()), latin(row.event)));
}
