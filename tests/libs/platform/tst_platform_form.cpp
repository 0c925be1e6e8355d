/*
 * Creates forms through TApplication::CreateForm inside a real QMdiArea and follows them through
 * event binding, activation, focus changes, closing and deletion. The global script tells the
 * forms how to behave, so a test sets it before the step that reads it: creation for failCreate
 * and extraTable, closing for closeAction and failClose. Forms note their events in their own log,
 * while exits are counted in the script because the form may be gone by the time the count is
 * read. init() builds a fresh area and application for each test row, and cleanup() takes them
 * down in reverse and checks that no counted form and no override cursor is left.
 */
#include "DialogRecorder.h"
#include "Exception.h"
#include "HandlerBinding.h"
#include "MessageDialog.h"
#include "TApplication.h"
#include "TEventHost.h"
#include "TForm.h"

#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPair>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <optional>

namespace {

// A component with an event of its own, as a server connection has; a plain QObject child.
class Connection : public QObject, public TEventHost
{
public:
    // The object name is what the event table uses to address this component.
    explicit Connection(QObject *parent) : QObject(parent) { setObjectName(QStringLiteral("netRedf")); }
    TNotifyEvent BeforeConnect;
    // Answers false for an event it does not have, which lets the binding of a wrong row, such as
    // "AfterConnect", fail with that name. For its own event it looks up the slot by name and
    // stores the callable.
    bool bindEvent(const QByteArray &event, QObject *receiver, const char *handler) override
    {
        if (event != "BeforeConnect")
            return false;
        BeforeConnect = HandlerBinding::notify(receiver, handler);
        return true;
    }
};

// What a test makes the next form do.
struct Script
{
    bool failCreate = false;
    bool failClose = false;
    TCloseAction closeAction = caFree;
    // Rows that Screen adds after its own table; read in the constructor, so set it before
    // CreateForm.
    QList<TEventBinding> extraTable;
    // Kept outside the form so that it can still be read after the form is deleted.
    int exits = 0;
};
Script script;
// Raised and lowered by BaseForm's constructor and destructor. PlainForm derives from TForm
// directly and is not counted.
int aliveForms = 0;

class BaseForm : public TForm
{
    Q_OBJECT
public:
    BaseForm()
    {
        ++aliveForms;
        // This style puts the form into a sub-window of the area; PlainForm leaves it out and
        // stays a window of its own.
        SetFormStyle(TFormStyle::fsMDIChild);
        SetClientSize(320, 200);
        // The form is the parent of both controls and deletes them. Their object names are the
        // keys of the event table.
        edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("medCdImposto"));
        edit->setGeometry(10, 10, 100, 24);
        button = new QPushButton(QStringLiteral("Exportar"), this);
        button->setObjectName(QStringLiteral("sbtImportExport"));
        button->setGeometry(10, 50, 100, 24);
        // An empty component name means the form itself. Handlers are given as text, so a slot of
        // the same name in a derived class takes over without being virtual.
        addEventTable({{"", "OnCreate", "FormCreate"}, {"", "OnClose", "FormClose"}});
    }
    ~BaseForm() override { --aliveForms; }

    QStringList log;
    QLineEdit *edit;
    QPushButton *button;

public slots:
    void FormCreate(QObject *) { log << QStringLiteral("base create"); }
    // Logs before it may throw, so that a failed attempt is visible too. On a throw, action stays
    // as the caller passed it.
    void FormClose(QObject *, TCloseAction &action)
    {
        log << QStringLiteral("close");
        if (script.failClose)
            throw Exception(QStringLiteral("Não foi possível fechar."));
        action = script.closeAction;
    }
};

class Screen : public BaseForm
{
    Q_OBJECT
public:
    Screen()
    {
        connection = new Connection(this);
        // Mixes the form, two widgets and a component without a window in one table, so one
        // creation exercises several ways of binding.
        addEventTable({{"", "OnActivate", "FormActivate"},
                       {"medCdImposto", "OnChange", "medCdImpostoChange"},
                       {"medCdImposto", "OnExit", "medCdImpostoExit"},
                       {"sbtImportExport", "OnClick", "sbtImportExportClick"},
                       {"netRedf", "BeforeConnect", "netRedfBeforeConnect"}});
        if (!script.extraTable.isEmpty())
            addEventTable(script.extraTable);
    }

    Connection *connection;
    int activations = 0;

public slots:
    // Only this slot is run for OnCreate, so it must call the base version itself. The throw comes
    // last, when the form is complete and both steps have run, which leaves the most for
    // CreateForm to undo.
    void FormCreate(QObject *sender)
    {
        BaseForm::FormCreate(sender);
        log << QStringLiteral("screen create");
        if (script.failCreate)
            throw Exception(QStringLiteral("Falha ao criar a tela."));
    }
    void FormActivate(QObject *) { ++activations; }
    void medCdImpostoChange(QObject *) { log << QStringLiteral("change"); }
    void medCdImpostoExit(QObject *) { ++script.exits; }
    void sbtImportExportClick(QObject *) { log << QStringLiteral("click"); }
    void netRedfBeforeConnect(QObject *) { log << QStringLiteral("before connect"); }
};

class PlainForm : public TForm
{
    Q_OBJECT
public:
    PlainForm() { addEventTable({{"", "OnActivate", "FormActivate"}, {"", "OnClose", "FormClose"}}); }
    int activations = 0;
public slots:
    void FormActivate(QObject *) { ++activations; }
    void FormClose(QObject *, TCloseAction &action) { action = caFree; }
};

// Moves the focus to a widget when the watched window hides, as a listener to that hide could.
class FocusOnHide : public QObject
{
public:
    // The result is written through the reference, so the caller's bool must outlive this object.
    // The target is held by a QPointer because it may be deleted first.
    FocusOnHide(QWidget *watched, QWidget *target, bool &targetLookedVisible)
        : m_target(target), m_targetLookedVisible(targetLookedVisible)
    {
        watched->installEventFilter(this);
    }

protected:
    // Notes visibility before moving the focus, as the move itself could disturb it. Returning
    // false lets the hide carry on normally.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Hide && m_target) {
            m_targetLookedVisible = m_target->isVisible();
            m_target->setFocus(Qt::OtherFocusReason);
        }
        return false;
    }

private:
    QPointer<QWidget> m_target;
    bool &m_targetLookedVisible;
};

// processEvents() alone does not carry out deleteLater(), so the pending deletions are sent
// explicitly first, for every receiver. Raw pointers to closed forms may dangle after this.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Focus tests mean nothing in an inactive window, so this waits for activation and returns false
// if it does not come in time.
bool activate(QWidget *window)
{
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    return QTest::qWaitForWindowActive(window);
}

} // namespace

// The form and its frame are separate widgets, and a close can start at either one; both routes
// must end the same way.
enum class ClosePath { Form, SubWindowButton };
Q_DECLARE_METATYPE(ClosePath)
enum class Ending { SubWindowClose, FormClose, FormDelete, SubWindowDelete };
Q_DECLARE_METATYPE(Ending)
Q_DECLARE_METATYPE(TCloseAction)
using Codes = QList<int>;

class tst_Form : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void createFormBindsEventsAndRunsDerivedCreate();
    void createFailureDeletesFormAndNullsReference();
    void bindingErrorsNameWhatIsMissing_data();
    void bindingErrorsNameWhatIsMissing();
    void closeActions_data();
    void closeActions();
    void closingWithTheFocusInAFieldIsNoExit_data();
    void closingWithTheFocusInAFieldIsNoExit();
    void focusMovedWhileTheFormHidesIsNoExit_data();
    void focusMovedWhileTheFormHidesIsNoExit();
    void failureInOnCloseKeepsTheFormOpen();
    void busyFormRefusesToClose();
    void activationFiresForEachActivation();
    void plainFormActivatesAndFrees();
    void windowStateAndShow();
    void designedSizeAndPosition();
    void applicationDeletesSurvivingForms();
    void cursorCodes_data();
    void cursorCodes();

private:
    // Declared before the application, so it is destroyed after it. The optionals let each test
    // row start with new objects.
    std::optional<QMdiArea> m_area;
    std::optional<TApplication> m_application;
};

// Runs before each data row. Resetting the script keeps one row's failure flags or exit count from
// reaching the next.
void tst_Form::init()
{
    script = Script();
    m_area.emplace();
    m_area->resize(800, 600);
    m_application.emplace();
    m_application->setMdiArea(&*m_area);
    QVERIFY(activate(&*m_area));
}

// The application goes first because it deletes its remaining forms, whose frames live in the
// area. A test may already have reset it; resetting an empty optional does nothing. The count is
// taken after the pending deletions have run.
void tst_Form::cleanup()
{
    m_application.reset();
    m_area.reset();
    flushDeletes();
    QCOMPARE(aliveForms, 0);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void tst_Form::createFormBindsEventsAndRunsDerivedCreate()
{
    Screen *screen = nullptr;
    Application->CreateForm(screen);
    QVERIFY(screen);

    // The base entry must appear once and first: the derived slot was called and called its base,
    // with no second call from the binding.
    QCOMPARE(screen->log, QStringList({QStringLiteral("base create"), QStringLiteral("screen create")}));
    QCOMPARE(m_area->subWindowList().size(), 1);
    QCOMPARE(m_area->subWindowList().first()->widget(), screen);
    QCOMPARE(screen->frameWindow(), m_area->subWindowList().first());
    QVERIFY(screen->isVisible());
    QCOMPARE(Application->forms(), QList<TForm *>{screen});

    // Drops the creation entries so that the next comparison sees only the three events.
    screen->log.clear();
    // setText() is a change made by code, not by typing, and must still raise OnChange.
    screen->edit->setText(QStringLiteral("01"));
    screen->button->click();
    screen->connection->BeforeConnect.call(screen->connection);
    QCOMPARE(screen->log, QStringList({QStringLiteral("change"), QStringLiteral("click"),
                                       QStringLiteral("before connect")}));
}

// The error must reach the caller with its text, and the form, its sub-window and its list entry
// must be gone at once: the checks run without flushDeletes().
void tst_Form::createFailureDeletesFormAndNullsReference()
{
    script.failCreate = true;
    Screen *screen = nullptr;
    try {
        Application->CreateForm(screen);
        QFAIL("a failing creation step did not propagate");
    } catch (const Exception &e) {
        QCOMPARE(e.Message(), QStringLiteral("Falha ao criar a tela."));
    }
    QCOMPARE(screen, nullptr);
    QCOMPARE(aliveForms, 0);
    QVERIFY(m_area->subWindowList().isEmpty());
    QVERIFY(Application->forms().isEmpty());

    script.failCreate = false; // the cause is gone: the next creation works
    Application->CreateForm(screen);
    QVERIFY(screen);
    QCOMPARE(m_area->subWindowList().size(), 1);
}

// Each row has one wrong part and is otherwise valid, so the message can only be expected to name
// that part. "OnPaint", for instance, is paired with the existing slot FormActivate.
void tst_Form::bindingErrorsNameWhatIsMissing_data()
{
    QTest::addColumn<QList<TEventBinding>>("table");
    QTest::addColumn<QString>("named");
    QTest::newRow("unknown control") << QList<TEventBinding>{{"medCdEmpresa", "OnExit", "medCdImpostoExit"}}
                                     << "medCdEmpresa";
    QTest::newRow("unknown form event") << QList<TEventBinding>{{"", "OnPaint", "FormActivate"}} << "OnPaint";
    QTest::newRow("unknown edit event")
        << QList<TEventBinding>{{"medCdImposto", "OnClick", "FormActivate"}} << "OnClick";
    QTest::newRow("unknown component event")
        << QList<TEventBinding>{{"netRedf", "AfterConnect", "FormActivate"}} << "AfterConnect";
    QTest::newRow("missing handler") << QList<TEventBinding>{{"medCdImposto", "OnExit", "medCdEmpresaExit"}}
                                     << "medCdEmpresaExit";
    // FormActivate exists but takes only the sender, while OnClose also passes a TCloseAction by
    // reference. The handler is named here, not the event.
    QTest::newRow("handler of other parameters")
        << QList<TEventBinding>{{"", "OnClose", "FormActivate"}} << "FormActivate";
}

void tst_Form::bindingErrorsNameWhatIsMissing()
{
    QFETCH(QList<TEventBinding>, table);
    QFETCH(QString, named);
    // Has to precede CreateForm, since Screen's constructor reads it.
    script.extraTable = table;
    Screen *screen = nullptr;
    try {
        Application->CreateForm(screen);
        QFAIL("a bad event table was accepted");
    } catch (const Exception &e) {
        QVERIFY2(e.Message().contains(named), qPrintable(e.Message()));
    }
    QCOMPARE(screen, nullptr);
    QCOMPARE(aliveForms, 0);
    QVERIFY(m_area->subWindowList().isEmpty());
}

// Four actions over two routes give eight rows. Only caFree releases the form, and only caHide
// leaves a living form invisible; a minimized sub-window still counts as visible.
void tst_Form::closeActions_data()
{
    QTest::addColumn<TCloseAction>("action");
    QTest::addColumn<ClosePath>("path");
    QTest::addColumn<bool>("released");
    QTest::addColumn<bool>("visible");
    for (const ClosePath path : {ClosePath::Form, ClosePath::SubWindowButton}) {
        const char *by = path == ClosePath::Form ? "form" : "sub-window";
        QTest::addRow("free, by %s", by) << caFree << path << true << false;
        QTest::addRow("hide, by %s", by) << caHide << path << false << false;
        QTest::addRow("none, by %s", by) << caNone << path << false << true;
        QTest::addRow("minimize, by %s", by) << caMinimize << path << false << true;
    }
}

void tst_Form::closeActions()
{
    QFETCH(TCloseAction, action);
    QFETCH(ClosePath, path);
    QFETCH(bool, released);
    QFETCH(bool, visible);
    script.closeAction = action;
    Screen *screen = nullptr;
    Application->CreateForm(screen);
    // Both pointers turn null when their object dies, so they can be asked after the flush, when
    // screen may dangle.
    QPointer<Screen> form = screen;
    QPointer<QWidget> subWindow = screen->frameWindow();

    const bool closed = path == ClosePath::Form ? screen->close() : subWindow->close();
    // close() reports true only when the form is really given up; hiding and minimizing refuse the
    // close although they act on it.
    QCOMPARE(closed, action == caFree);
    flushDeletes();

    if (released) {
        QVERIFY(!form);
        QVERIFY(!subWindow);
        QVERIFY(m_area->subWindowList().isEmpty());
        QVERIFY(Application->forms().isEmpty());
        return;
    }
    QVERIFY(form);
    // Form and frame are both involved in a close, but the handler must run once, whichever of
    // them was asked.
    QCOMPARE(form->log.count(QStringLiteral("close")), 1);
    QCOMPARE(m_area->subWindowList().size(), 1);
    QCOMPARE(subWindow->isVisible(), visible);
    QCOMPARE(form->WindowState() == TWindowState::wsMinimized, action == caMinimize);
    if (!visible) {
        form->Show(); // a hidden form comes back as it was
        QVERIFY(subWindow->isVisible());
        QVERIFY(form->isVisible());
        QCOMPARE(m_area->activeSubWindow(), subWindow.data());
    }
}

void tst_Form::closingWithTheFocusInAFieldIsNoExit_data()
{
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<TCloseAction>("action");
    QTest::addColumn<bool>("otherForm"); // another form that can take the focus
    // Four rows for each of these two endings plus two deletions make ten. The neighbouring form
    // matters because the focus can jump there when this one goes.
    const QList<QPair<Ending, const char *>> closes{{Ending::SubWindowClose, "sub-window close"},
                                                    {Ending::FormClose, "form close"}};
    for (const auto &[ending, by] : closes) {
        QTest::addRow("free, alone, by %s", by) << ending << caFree << false;
        QTest::addRow("free, beside another form, by %s", by) << ending << caFree << true;
        QTest::addRow("hide, beside another form, by %s", by) << ending << caHide << true;
        QTest::addRow("minimize, by %s", by) << ending << caMinimize << false;
    }
    QTest::newRow("form deleted") << Ending::FormDelete << caFree << true;
    QTest::newRow("sub-window deleted") << Ending::SubWindowDelete << caFree << true;
}

// Counts a genuine exit first, so the count is known to work, then ends the form with the focus
// back in the field. The count must stay at 1.
void tst_Form::closingWithTheFocusInAFieldIsNoExit()
{
    QFETCH(Ending, ending);
    QFETCH(TCloseAction, action);
    QFETCH(bool, otherForm);
    script.closeAction = action;
    // Created first, so that the form under test is the newest and active one.
    Screen *other = nullptr;
    if (otherForm)
        Application->CreateForm(other);
    Screen *screen = nullptr;
    Application->CreateForm(screen);
    QVERIFY(activate(&*m_area));
    screen->edit->setFocus();
    // Leaving the field by Tab is an exit: what follows must be told apart from it.
    QTest::keyClick(screen->edit, Qt::Key_Tab);
    QVERIFY(screen->button->hasFocus());
    QCOMPARE(script.exits, 1);
    // Returns to the field so that the ending, and not the Tab, is what takes the focus away.
    screen->edit->setFocus();
    QVERIFY(screen->edit->hasFocus());

    switch (ending) {
    case Ending::SubWindowClose:
        screen->frameWindow()->close();
        break;
    case Ending::FormClose:
        screen->close();
        break;
    case Ending::FormDelete:
        delete screen;
        break;
    case Ending::SubWindowDelete:
        // The form sits inside the frame and is deleted with it; cleanup() confirms this through
        // aliveForms.
        delete screen->frameWindow();
        break;
    }
    flushDeletes();
    QCOMPARE(script.exits, 1);
}

void tst_Form::focusMovedWhileTheFormHidesIsNoExit_data()
{
    QTest::addColumn<bool>("byClose"); // through the form's close, or the frame hidden directly
    QTest::newRow("closed") << true;
    QTest::newRow("frame hidden") << false;
}

// Whoever hears of the frame's hide first runs before the widgets inside are flagged hidden; a focus
// move from there must not look like the user leaving the field.
void tst_Form::focusMovedWhileTheFormHidesIsNoExit()
{
    QFETCH(bool, byClose);
    Screen *screen = nullptr;
    Application->CreateForm(screen);
    QVERIFY(activate(&*m_area));
    screen->edit->setFocus();
    QVERIFY(screen->edit->hasFocus());
    bool buttonLookedVisible = false;
    // Qt calls the most recently installed event filter first, so creating this after the form
    // puts it ahead of filters already on the frame.
    FocusOnHide mover(screen->frameWindow(), screen->button, buttonLookedVisible);

    if (byClose)
        screen->frameWindow()->close();
    else
        screen->frameWindow()->hide();
    flushDeletes();
    // Proves that the intended moment was hit: the button still looked visible when the focus
    // moved. Without this, the zero below could pass for the wrong reason.
    QVERIFY(buttonLookedVisible);
    QCOMPARE(script.exits, 0);
}

// An error in OnClose must refuse the close, leave the form visible and be shown once. The
// recorder is needed beforehand, as a real box would block the test. With the failure switched
// off, the same form closes.
void tst_Form::failureInOnCloseKeepsTheFormOpen()
{
    DialogRecorder dialogs;
    script.failClose = true;
    Screen *screen = nullptr;
    Application->CreateForm(screen);
    QPointer<Screen> form = screen;

    QVERIFY(!screen->frameWindow()->close());
    flushDeletes();
    QVERIFY(form);
    QVERIFY(form->isVisible());
    QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("Não foi possível fechar.")});

    script.failClose = false;
    QVERIFY(form->close());
    flushDeletes();
    QVERIFY(!form);
}

// A busy form refuses by either route, and does so before FormClose is asked, which the missing
// "close" entry shows. Clearing the flag makes it closable again.
void tst_Form::busyFormRefusesToClose()
{
    Screen *screen = nullptr;
    Application->CreateForm(screen);
    QPointer<Screen> form = screen;
    screen->SetBusy(true);
    QVERIFY(!screen->close());
    QVERIFY(!screen->frameWindow()->close());
    flushDeletes();
    QVERIFY(form);
    QVERIFY(!form->log.contains(QStringLiteral("close")));

    form->SetBusy(false);
    QVERIFY(form->frameWindow()->close());
    flushDeletes();
    QVERIFY(!form);
}

// The counts run as follows: first 1, then second 1 with first unchanged, Show() brings first to
// 2, and activating the other sub-window brings second to 2. Creation therefore counts as one
// activation, not several.
void tst_Form::activationFiresForEachActivation()
{
    Screen *first = nullptr;
    Screen *second = nullptr;
    Application->CreateForm(first);
    QCOMPARE(first->activations, 1);
    Application->CreateForm(second);
    QCOMPARE(second->activations, 1);
    QCOMPARE(first->activations, 1);

    first->Show();
    QCOMPARE(first->activations, 2);
    // The cast holds because the frame of an MDI child is its QMdiSubWindow.
    m_area->setActiveSubWindow(static_cast<QMdiSubWindow *>(second->frameWindow()));
    QCOMPARE(second->activations, 2);
    QCOMPARE(first->activations, 2);
}

void tst_Form::plainFormActivatesAndFrees()
{
    PlainForm *form = nullptr;
    Application->CreateForm(form);
    QVERIFY(form->isWindow());
    QVERIFY(m_area->subWindowList().isEmpty());
    QVERIFY(QTest::qWaitForWindowActive(form));
    // The window system reports activation of a top-level window with a delay, so the count is
    // polled. Going to the area and back gives the second activation.
    QTRY_COMPARE(form->activations, 1);
    QVERIFY(activate(&*m_area));
    QVERIFY(activate(form));
    QTRY_COMPARE(form->activations, 2);

    QPointer<PlainForm> guard = form;
    QVERIFY(form->close());
    flushDeletes();
    QVERIFY(!guard);
}

void tst_Form::windowStateAndShow()
{
    Screen *screen = nullptr;
    Application->CreateForm(screen);
    // Taken before any change: both minimizing and maximizing must lead back to exactly this
    // rectangle.
    const QRect normal = screen->frameWindow()->geometry();

    screen->SetWindowState(TWindowState::wsMinimized);
    QCOMPARE(screen->WindowState(), TWindowState::wsMinimized);
    screen->SetWindowState(TWindowState::wsNormal);
    QCOMPARE(screen->WindowState(), TWindowState::wsNormal);
    QCOMPARE(screen->frameWindow()->geometry(), normal);

    screen->SetWindowState(TWindowState::wsMaximized);
    QCOMPARE(screen->WindowState(), TWindowState::wsMaximized);
    screen->SetWindowState(TWindowState::wsNormal);
    QCOMPARE(screen->WindowState(), TWindowState::wsNormal);
    QCOMPARE(screen->frameWindow()->geometry(), normal);

    Screen *other = nullptr;
    Application->CreateForm(other);
    QCOMPARE(m_area->activeSubWindow(), other->frameWindow());
    // The form created last is active, so Show() on the older one must also bring it to the front
    // of the area.
    screen->Show();
    QCOMPARE(m_area->activeSubWindow(), screen->frameWindow());
}

// Builds the form without CreateForm, so the test itself calls afterConstruction() and Show() and
// deletes the form. The size applies to the form, without the frame's border, while the position
// is that of the frame in the area.
void tst_Form::designedSizeAndPosition()
{
    auto *form = new BaseForm;
    form->SetClientSize(400, 250);
    form->SetDesignedPosition(30, 40);
    form->afterConstruction(&*m_area);
    form->Show();
    QCOMPARE(form->size(), QSize(400, 250));
    QCOMPARE(form->frameWindow()->pos(), QPoint(30, 40));
    delete form;
    QVERIFY(m_area->subWindowList().isEmpty());
}

// Destroying the application must delete the form and its frame immediately, as nothing flushes
// deferred deletions before the checks.
void tst_Form::applicationDeletesSurvivingForms()
{
    Screen *screen = nullptr;
    Application->CreateForm(screen);
    QPointer<Screen> form = screen;
    QPointer<QWidget> subWindow = screen->frameWindow();
    m_application.reset();
    QVERIFY(!form);
    QVERIFY(!subWindow);
    QVERIFY(m_area->subWindowList().isEmpty());
    QCOMPARE(Application, nullptr);
}

void tst_Form::cursorCodes_data()
{
    QTest::addColumn<bool>("foreignOverride");
    QTest::addColumn<Codes>("codes");
    QTest::addColumn<bool>("waiting");
    QTest::newRow("hourglass") << false << Codes{crHourGlass} << true;
    // Qt keeps override cursors on a stack. Asking for the hourglass twice must push one level
    // only, or be undone as one.
    QTest::newRow("hourglass twice, one level") << false << Codes{crHourGlass, crHourGlass} << true;
    QTest::newRow("hourglass then default") << false << Codes{crHourGlass, crHourGlass, crDefault} << false;
    QTest::newRow("default alone") << false << Codes{crDefault} << false;
    // A cursor set by someone else lies below the hourglass, and crDefault must remove that one as
    // well.
    QTest::newRow("default clears every override") << true << Codes{crHourGlass, crDefault} << false;
}

void tst_Form::cursorCodes()
{
    QFETCH(bool, foreignOverride);
    QFETCH(Codes, codes);
    QFETCH(bool, waiting);
    if (foreignOverride)
        QGuiApplication::setOverrideCursor(Qt::CrossCursor);
    for (const int code : codes)
        Application->SetCursor(code);

    // The last code set is reported back, even when it changed nothing on the screen.
    QCOMPARE(Application->Cursor(), codes.last());
    if (waiting) {
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // A single crDefault must empty the stack, also in the row that set the hourglass twice.
        Application->SetCursor(crDefault);
    }
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

QTEST_MAIN(tst_Form)
#include "tst_platform_form.moc"
