/*
 * Exercises the base screen form, a form derived from it and the flat button, the forms running as
 * sub windows of a live MDI area. One area and one application object, published through the
 * global Application, serve the whole run, so cleanup() must leave neither windows nor listed
 * forms behind. The closing tests create a form through Application, show it, close its frame
 * window and then wait for the objects to vanish. The derived form logs its handler calls in a
 * static list, which init() empties before each test.
 */
#include "QueuedWork.h"
#include "ShowAvi.h"
#include "TApplication.h"
#include "TButtonFlat.h"
#include "TMessages.h"
#include "TfrmPadrImportExport.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// A screen derived from the base form that redefines the creation and close handlers and, like a real
// screen, calls the base ones first.
class TfrmDerived : public TfrmPadrImportExport
{
    Q_OBJECT
public:
    explicit TfrmDerived(QWidget *parent = nullptr) : TfrmPadrImportExport(parent)
    {
        setObjectName(QStringLiteral("frmDerived"));
        lblProgresso->setText(QStringLiteral("stale")); // the base creation step clears it
    }

    // Static, because a test reads the entries after the form that wrote them may already be
    // destroyed.
    static inline QStringList calls;

public slots:
    void FormCreate(QObject *Sender)
    {
        TfrmPadrImportExport::FormCreate(Sender);
        // Logged after the base step, so the entry proves that step ran: progress="" when it
        // cleared the label, progress="stale" when it did not.
        calls << QStringLiteral("create progress=\"%1\"").arg(lblProgresso->text());
    }
    void FormClose(QObject *Sender, TCloseAction &Action)
    {
        TfrmPadrImportExport::FormClose(Sender, Action);
        // Action is passed by reference, so the logged value is the one the base handler left in
        // it; the test expects caFree here.
        calls << QStringLiteral("close action=%1").arg(Action);
    }
};

class tst_BaseForm : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void elementsAreNamedMembers_data();
    void elementsAreNamedMembers();
    void menuStripSitsBesideDataGroup();
    void derivedHandlersRunInPlaceOfBaseOnes();
    void closeReleasesWindow_data();
    void closeReleasesWindow();
    void closeRefusedWhileWaitAnimationShows();
    void flatButtonSplitsGlyphAndFiresClick();

private:
    // Declared before m_app, so even implicit destruction removes the application first, the same
    // order cleanupTestCase() uses.
    std::unique_ptr<QMdiArea> m_area;
    std::unique_ptr<TApplication> m_app;
};

void tst_BaseForm::initTestCase()
{
    m_area = std::make_unique<QMdiArea>();
    m_area->resize(900, 600);
    m_app = std::make_unique<TApplication>();
    // The global only borrows the object; m_app keeps ownership. The tests reach CreateForm()
    // through this pointer.
    Application = m_app.get();
    m_app->setMdiArea(m_area.get());
    m_area->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_area.get()));
}

void tst_BaseForm::cleanupTestCase()
{
    // The application was handed a pointer to the area, so it goes before the area does.
    m_app.reset();
    m_area.reset();
}

void tst_BaseForm::init()
{
    TfrmDerived::calls.clear();
}

void tst_BaseForm::cleanup()
{
    // Runs after a failed test too. An animation left showing would make the next test's close be
    // refused. subWindowList() returns a list by value, so deleting the windows while looping over
    // it does not disturb the loop.
    DeactiveShowAvi();
    for (QMdiSubWindow *sub : m_area->subWindowList())
        delete sub;
    // Polls with the event loop running, which gives a form whose deletion was deferred the time
    // to leave the list.
    QTRY_VERIFY(m_app->forms().isEmpty());
}

void tst_BaseForm::elementsAreNamedMembers_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("className");
    QTest::addColumn<QByteArray>("parentName");

    // The element name doubles as the row tag, so a failure names the element at fault.
    auto row = [](const char *name, const char *className, const char *parent) {
        QTest::newRow(name) << QByteArray(name) << QByteArray(className) << QByteArray(parent);
    };
    row("grbDadosRel", "QGroupBox", "frmPadrImportExport");
    row("Image1", "QLabel", "grbDadosRel");
    row("Image2", "QLabel", "grbDadosRel");
    row("panMenu", "QFrame", "frmPadrImportExport");
    row("panBotoes", "QFrame", "panMenu");
    row("sbtImportExport", "TButtonFlat", "panBotoes");
    row("lblCodTela", "QLabel", "panMenu");
    row("panProgresso", "QFrame", "frmPadrImportExport");
    row("lblProgresso", "QLabel", "panProgresso");
    row("pgbProgresso", "QProgressBar", "panProgresso");
    row("msgPadrao", "TMessages", "frmPadrImportExport");
}

void tst_BaseForm::elementsAreNamedMembers()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, className);
    QFETCH(QByteArray, parentName);

    TfrmPadrImportExport form;
    const QObject *members[] = {form.grbDadosRel,  form.Image1,          form.Image2,     form.panMenu,
                                form.panBotoes,    form.sbtImportExport, form.lblCodTela, form.panProgresso,
                                form.lblProgresso, form.pgbProgresso,    form.msgPadrao};
    QObject *found = form.findChild<QObject *>(QLatin1String(name));
    QVERIFY(found);
    // Finding the name is not enough: the object must be the one a member points to. A second
    // widget that merely carried the same name would fail here.
    QVERIFY(std::find(std::begin(members), std::end(members), found) != std::end(members));
    // className() gives the exact class. A QLabel in place of panMenu would fail, although QLabel
    // is itself a QFrame.
    QCOMPARE(QByteArray(found->metaObject()->className()), className);
    QCOMPARE(found->parent()->objectName().toLatin1(), parentName);
}

void tst_BaseForm::menuStripSitsBesideDataGroup()
{
    TfrmPadrImportExport form;
    QCOMPARE(form.FormStyle(), TFormStyle::fsMDIChild);
    QCOMPARE(form.grbDadosRel->geometry().topLeft(), QPoint(0, 0));
    // QRect::right() is x + width - 1, so a group 520 wide at x 0 ends at 519 and the strip has to
    // start at 520. That leaves the strip 55 wide.
    QCOMPARE(form.panMenu->x(), form.grbDadosRel->geometry().right() + 1);
    // The screen sets the group to 520 wide and the strip at 520 in a 575-wide client.
    QCOMPARE(form.panMenu->x() + form.panMenu->width(), 575);
    // A child's geometry() is in its parent's coordinates, so it can be compared directly with the
    // parent's rect(), which starts at 0,0.
    QVERIFY(form.panMenu->rect().contains(form.panBotoes->geometry()));
    QVERIFY(form.panBotoes->rect().contains(form.sbtImportExport->geometry()));
    QVERIFY(form.panMenu->rect().contains(form.lblCodTela->geometry()));
    QVERIFY(form.panProgresso->rect().contains(form.lblProgresso->geometry()));
    QVERIFY(form.panProgresso->rect().contains(form.pgbProgresso->geometry()));
    QVERIFY(form.sbtImportExport->width() >= 32 && form.sbtImportExport->height() >= 32);
}

void tst_BaseForm::derivedHandlersRunInPlaceOfBaseOnes()
{
    TfrmDerived *form = nullptr;
    Application->CreateForm(form);
    QVERIFY(form);
    // Comparing the whole list shows that the handler ran exactly once, and before CreateForm()
    // returned.
    QCOMPARE(TfrmDerived::calls, QStringList{QStringLiteral("create progress=\"\"")});
    form->Show();
    // The close goes to the frame window, not to the form, and returns true only if it was
    // accepted. The form pointer is not used after this.
    QVERIFY(form->frameWindow()->close());
    QCOMPARE(TfrmDerived::calls.last(), QStringLiteral("close action=%1").arg(caFree));
}

void tst_BaseForm::closeReleasesWindow_data()
{
    QTest::addColumn<bool>("derived");
    QTest::newRow("base form") << false;
    QTest::newRow("derived form") << true;
}

void tst_BaseForm::closeReleasesWindow()
{
    QFETCH(bool, derived);

    TfrmPadrImportExport *created = nullptr;
    if (derived) {
        // CreateForm() fills the pointer it is given, so the derived case needs a pointer of the
        // derived type, which is then converted to the base type.
        TfrmDerived *form = nullptr;
        Application->CreateForm(form);
        created = form;
    } else {
        Application->CreateForm(created);
    }
    QVERIFY(created);
    created->Show();
    // A QPointer turns null when its object is destroyed, so the checks after the close never
    // touch freed memory.
    QPointer<TfrmPadrImportExport> form(created);
    QPointer<QWidget> window(form->frameWindow());
    QVERIFY(window && window != form);
    QCOMPARE(m_area->subWindowList().size(), 1);

    window->close();
    // The deletion may come after close() returns, hence the polling. Once both objects are gone,
    // the two lists below must already be empty, so they are checked without waiting.
    QTRY_VERIFY(form.isNull());
    QTRY_VERIFY(window.isNull());
    QVERIFY(m_area->subWindowList().isEmpty());
    QVERIFY(m_app->forms().isEmpty());
}

void tst_BaseForm::closeRefusedWhileWaitAnimationShows()
{
    TfrmDerived *created = nullptr;
    Application->CreateForm(created);
    created->Show();
    QPointer<TfrmDerived> form(created);
    QPointer<QWidget> window(form->frameWindow());

    ActiveShowAvi(form, saServer, QStringLiteral("Carregando dados do servidor..."));
    QVERIFY(!window->close());
    QueuedWork::letRun(); // no close was merely put off
    QVERIFY(form && window && window->isVisible());
    // The refusal has to come before the form's close handler runs, so the log holds no close
    // entry.
    QVERIFY(!TfrmDerived::calls.join(QLatin1Char(' ')).contains(QLatin1String("close")));

    // The same window closes once the animation is gone, so the refusal lasts no longer than the
    // animation does.
    DeactiveShowAvi();
    window->close();
    QTRY_VERIFY(form.isNull());
    QVERIFY(m_area->subWindowList().isEmpty());
}

void tst_BaseForm::flatButtonSplitsGlyphAndFiresClick()
{
    QPixmap sheet(32, 16);
    sheet.fill(Qt::red);
    {
        QPainter painter(&sheet);
        painter.fillRect(16, 0, 16, 16, Qt::gray);
    }
    TButtonFlat button;
    // A count of 2 cuts the 32-pixel sheet into two 16-pixel parts: the red left one for the
    // normal state, the gray right one for the disabled state.
    button.SetGlyph(sheet, 2);
    button.SetHint(QStringLiteral("Exportar"));
    QCOMPARE(button.toolTip(), QStringLiteral("Exportar"));
    QCOMPARE(button.iconSize(), QSize(16, 16));
    QVERIFY(button.autoRaise());
    QCOMPARE(button.focusPolicy(), Qt::NoFocus);
    const QImage normal = button.icon().pixmap(QSize(16, 16), QIcon::Normal).toImage();
    const QImage disabled = button.icon().pixmap(QSize(16, 16), QIcon::Disabled).toImage();
    QCOMPARE(normal.pixelColor(8, 8), QColor(Qt::red));
    QCOMPARE(disabled.pixelColor(8, 8), QColor(Qt::gray));

    int clicks = 0;
    button.OnClick = [&](QObject *sender) {
        // On a wrong sender QCOMPARE returns from the lambda before the increment, so the count
        // check fails as well.
        QCOMPARE(sender, &button);
        ++clicks;
    };
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(clicks, 1);
    // A disabled button must swallow the click, so the count stays at 1.
    button.setEnabled(false);
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(clicks, 1);
}

QTEST_MAIN(tst_BaseForm)
#include "tst_inhouse_baseform.moc"
