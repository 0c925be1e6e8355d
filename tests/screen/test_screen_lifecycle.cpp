// The screen's lifecycle and layout, driven as the host shell drives it.
#include "AppServerProcess.h"
#include "Cli_Dcl47213.h"
#include "ScreenFixture.h"
#include "TestDatabase.h"

#include "ShowAvi.h"
#include "TADOIBQuery.h"
#include "TApplication.h"
#include "TBtnPesquisa.h"
#include "TButtonFlat.h"
#include "TDateEditPlus.h"
#include "TMessages.h"
#include "TNetConnection.h"
#include "TfrmRedf.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

namespace {

// Starts server on the test's company database; the reason when it does not listen.
QString started(AppServerProcess &server, const QString &databaseFile)
{
    // The database has to be chosen before start. An empty result means the server is running,
    // which lets the callers compare it with QString() and see the reason in the failure text.
    server.useDatabase(databaseFile);
    QString error;
    return server.start(error) ? QString() : error;
}

} // namespace

// Every test builds its own ScreenFixture and thus its own screen, window and database. The screen
// is reached through process-wide globals (frmRedf, boIdCriado, Application), so the tests depend
// on cleanup leaving no form behind. The tests that talk to a server start their own
// AppServerProcess on m_dbFile, which is built once and shared by them. The others call setUp with
// port 0 and run with no connection, which is enough for layout, texts and queries.
class TestScreenLifecycle : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void openCreatesOneConnectedScreen();
    void openAgainMakesNoSecondScreen_data();
    void openAgainMakesNoSecondScreen();
    void closeClearsFlagKeepsInstanceAndDisconnects();
    void openAfterCloseBuildsAndConnectsAgain();
    void serverDownOpensUnconnectedSilently();
    void failedCreationRaisesAndRestoresCursor();
    void openResetsAnyCursor();
    void activationRepaints();
    void screenCannotCloseWhileWaiting();

    void startingStates();
    void geometry_data();
    void geometry();
    void codeFieldsTakeTwoDigitsOnly_data();
    void codeFieldsTakeTwoDigitsOnly();
    void textLimits();
    void inheritedElementsOutsideVisibleArea();
    void messageTable_data();
    void messageTable();
    void queriesAsDeclared();

private:
    int screens() const;
    QString m_dbFile;
    // Holds m_dbFile and removes it with the directory when the test object is destroyed.
    QTemporaryDir m_dir;
};

int TestScreenLifecycle::screens() const
{
    int n = 0;
    // allWidgets also returns hidden widgets, so a form that was closed but not yet deleted still
    // counts.
    for (QWidget *w : QApplication::allWidgets()) {
        if (w->inherits("TfrmRedf"))
            ++n;
    }
    return n;
}

// Built from the same two scripts as the fixture's own database, so the server and the screen
// start from the same tables and rows in separate databases. If this fails, Qt Test does not run
// the test functions.
void TestScreenLifecycle::initTestCase()
{
    m_dbFile = m_dir.filePath(QStringLiteral("empresa.db"));
    QCOMPARE(TestDatabase::buildSqlite(
                 m_dbFile, {TestDatabase::projectFile(QStringLiteral("db/schema.sql")),
                            TestDatabase::projectFile(QStringLiteral("tests/screen/fixture.sql"))}),
             QString());
}

// Runs after each test function and each data row, when the local fixture is already gone. Pending
// deletes are delivered first; a form that still survives fails the test here and not in some
// later one.
void TestScreenLifecycle::cleanup()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTRY_COMPARE(screens(), 0);
}

void TestScreenLifecycle::openCreatesOneConnectedScreen()
{
    // Declared before the fixture, so the fixture is destroyed first and the screen closes while
    // its server still runs.
    AppServerProcess server;
    QCOMPARE(started(server, m_dbFile), QString());
    ScreenFixture f;
    // The account must be in place before setUp, which writes it to the settings file.
    f.appServerUser = server.user();
    f.appServerPasswordFile = server.passwordFile();
    QCOMPARE(f.setUp(QStringLiteral("QSQLITE"), server.port()), QString());

    TfrmRedf *screen = f.open();
    QVERIFY2(screen, qPrintable(f.lastError));
    QCOMPARE(screens(), 1);
    QVERIFY(boIdCriado);
    QCOMPARE(frmRedf, screen);
    QCOMPARE(Application->Cursor(), crDefault);
    QVERIFY(screen->netRedf->Connected());
    QCOMPARE(screen->netRedf->Port, int(server.port()));
    QCOMPARE(screen->netRedf->Host, QStringLiteral("127.0.0.1"));
    // The wait gives the server time to report the connection; the exact comparison after it rules
    // out a second one reported by then.
    QVERIFY(server.waitForCount(QStringLiteral("connect"), 1));
    QCOMPARE(server.count(QStringLiteral("connect")), 1);
    QCOMPARE(screen->WindowState(), TWindowState::wsNormal);
    QVERIFY(screen->frameWindow()->isVisible());
    QCOMPARE(f.mdi()->activeSubWindow(), screen->frameWindow());
    QVERIFY(f.messages.isEmpty());
}

void TestScreenLifecycle::openAgainMakesNoSecondScreen_data()
{
    QTest::addColumn<TWindowState>("before");
    QTest::newRow("normal") << TWindowState::wsNormal;
    QTest::newRow("minimised") << TWindowState::wsMinimized;
    QTest::newRow("maximised") << TWindowState::wsMaximized;
}

// Opening while a screen exists must hand back the same instance, bring its window to the front in
// normal state, and leave the connection alone, whatever state the window was in.
void TestScreenLifecycle::openAgainMakesNoSecondScreen()
{
    QFETCH(TWindowState, before);
    AppServerProcess server;
    QCOMPARE(started(server, m_dbFile), QString());
    ScreenFixture f;
    f.appServerUser = server.user();
    f.appServerPasswordFile = server.passwordFile();
    QCOMPARE(f.setUp(QStringLiteral("QSQLITE"), server.port()), QString());
    TfrmRedf *screen = f.open();
    QVERIFY(screen);
    QVERIFY(server.waitForCount(QStringLiteral("connect"), 1));

    screen->SetWindowState(before);
    QApplication::processEvents();
    // Comparing the pointer shows that the instance is the same; the count after it shows that no
    // other form was made alongside.
    QCOMPARE(f.open(), screen);
    QCOMPARE(screens(), 1);
    QCOMPARE(screen->WindowState(), TWindowState::wsNormal);
    QCOMPARE(f.mdi()->activeSubWindow(), screen->frameWindow());
    // That something does not happen cannot be waited for, so a second connection gets 200 ms to
    // show up before the count is checked.
    QTest::qWait(200);
    QCOMPARE(server.count(QStringLiteral("connect")), 1);
}

// Looks at two moments: right after close, when the flag is down but the objects still exist, and
// after the deferred delete, when form and window are gone. From then on frmRedf is a stale
// address, which is why boIdCriado has to be tested before using it.
void TestScreenLifecycle::closeClearsFlagKeepsInstanceAndDisconnects()
{
    AppServerProcess server;
    QCOMPARE(started(server, m_dbFile), QString());
    ScreenFixture f;
    f.appServerUser = server.user();
    f.appServerPasswordFile = server.passwordFile();
    QCOMPARE(f.setUp(QStringLiteral("QSQLITE"), server.port()), QString());
    TfrmRedf *screen = f.open();
    QVERIFY(screen);
    // QPointer becomes null when its object is deleted, which a raw pointer would not show.
    QPointer<QWidget> window = screen->frameWindow();
    QPointer<TfrmRedf> alive = screen;

    // Closes the window directly: closeScreen would also deliver the deferred deletes and skip the
    // state in between.
    window->close();
    QVERIFY(!boIdCriado);
    QCOMPARE(frmRedf, screen); // kept, though the window is released
    QVERIFY(server.waitForCount(QStringLiteral("disconnect"), 1));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTRY_VERIFY(alive.isNull());
    QTRY_VERIFY(window.isNull());
    QCOMPARE(f.mdi()->subWindowList().size(), 0);
}

void TestScreenLifecycle::openAfterCloseBuildsAndConnectsAgain()
{
    AppServerProcess server;
    QCOMPARE(started(server, m_dbFile), QString());
    ScreenFixture f;
    f.appServerUser = server.user();
    f.appServerPasswordFile = server.passwordFile();
    QCOMPARE(f.setUp(QStringLiteral("QSQLITE"), server.port()), QString());
    QPointer<TfrmRedf> first = f.open();
    QVERIFY(first);
    f.closeScreen();
    // The first form must be gone before the second opens, or the count of screens below would be
    // 2.
    QTRY_VERIFY(first.isNull());

    // A changed setting is seen at the next connection.
    AppServerProcess second;
    QCOMPARE(started(second, m_dbFile), QString());
    // writeSettings copies this field, so it is set first. The user name stays the one taken from
    // the first server.
    f.appServerPasswordFile = second.passwordFile();
    f.writeSettings(second.port());
    TfrmRedf *again = f.open();
    QVERIFY(again);
    QVERIFY(boIdCriado);
    QCOMPARE(screens(), 1);
    QVERIFY(again->netRedf->Connected());
    QCOMPARE(again->netRedf->Port, int(second.port()));
    QVERIFY(second.waitForCount(QStringLiteral("connect"), 1));
}

// A server that cannot be reached does not prevent opening: the reason stays in LastError, and
// neither a dialog nor a waiting cursor is left. setUp turns the 0 into port 1.
void TestScreenLifecycle::serverDownOpensUnconnectedSilently()
{
    ScreenFixture f;
    QCOMPARE(f.setUp(QStringLiteral("QSQLITE"), 0), QString());
    TfrmRedf *screen = f.open();
    QVERIFY2(screen, qPrintable(f.lastError));
    QVERIFY(boIdCriado);
    QVERIFY(!screen->netRedf->Connected());
    QVERIFY(!screen->netRedf->LastError().isEmpty());
    QVERIFY(f.messages.isEmpty());
    QCOMPARE(Application->Cursor(), crDefault);
}

// A creation that raises must leave nothing behind: no flag, form, sub-window or changed cursor.
// The second half proves it by opening normally in the same fixture once the port is back.
void TestScreenLifecycle::failedCreationRaisesAndRestoresCursor()
{
    ScreenFixture f;
    QCOMPARE(f.setUp(QStringLiteral("QSQLITE"), 0), QString());
    f.writeSettings(0, false); // WebPort has nothing to give: the creation step fails
    QVERIFY(!f.open());
    QVERIFY(f.lastError.contains(QStringLiteral("Port")));
    QVERIFY(!boIdCriado);
    QCOMPARE(screens(), 0);
    QCOMPARE(f.mdi()->subWindowList().size(), 0);
    QCOMPARE(Application->Cursor(), crDefault);
    // Checks Qt's own override cursor as well, since Application's value alone would not show one
    // left on the stack.
    QVERIFY(!QGuiApplication::overrideCursor());

    f.writeSettings(0, true);
    QVERIFY2(f.open(), qPrintable(f.lastError));
    QVERIFY(boIdCriado);
    QCOMPARE(screens(), 1);
}

// The cursor ends at the default and not at the value found on entry. The first open creates the
// screen and the second meets an existing one, so both paths are covered.
void TestScreenLifecycle::openResetsAnyCursor()
{
    ScreenFixture f;
    QCOMPARE(f.setUp(QStringLiteral("QSQLITE"), 0), QString());
    Application->SetCursor(crHourGlass);
    QVERIFY(f.open());
    QCOMPARE(Application->Cursor(), crDefault);
    Application->SetCursor(crHourGlass);
    QVERIFY(f.open());
    QCOMPARE(Application->Cursor(), crDefault);
}

// Counts paint events of the screen's form.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    // Returns false so that the form still handles the event; the filter counts and does not
    // interfere.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// The form has to be painted within the activation call itself. No events are processed between
// the activation and the check, so a repaint that was merely scheduled would not be counted.
void TestScreenLifecycle::activationRepaints()
{
    ScreenFixture f;
    QCOMPARE(f.setUp(QStringLiteral("QSQLITE"), 0), QString());
    TfrmRedf *screen = f.open();
    QVERIFY(screen);
    // A second sub-window takes the activation away, so that there is something to give back to
    // the screen.
    auto *other = f.mdi()->addSubWindow(new QLabel(QStringLiteral("outra")));
    other->show();
    f.mdi()->setActiveSubWindow(other);
    // Works off paint events still pending from showing and switching, before the counter is
    // installed.
    QApplication::processEvents();

    PaintCounter counter;
    screen->installEventFilter(&counter);
    f.mdi()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(screen->frameWindow()));
    QVERIFY(counter.paints > 0); // painted before activation returned
    screen->removeEventFilter(&counter);
    delete other;
}

// Tries to close the screen from inside the server call. The observer is told when the wait
// display appears and queues a close for the next turn of the event loop, which comes while the
// call is still waiting. Shown, hidden and refused must agree: each display was removed again, and
// each attempt to close failed.
void TestScreenLifecycle::screenCannotCloseWhileWaiting()
{
    AppServerProcess server;
    QCOMPARE(started(server, m_dbFile), QString());
    ScreenFixture f;
    f.appServerUser = server.user();
    f.appServerPasswordFile = server.passwordFile();
    QCOMPARE(f.setUp(QStringLiteral("QSQLITE"), server.port()), QString());
    TfrmRedf *screen = f.open();
    QVERIFY(screen && screen->netRedf->Connected());

    // While the server works, try to close the screen as the user would.
    int shown = 0, hidden = 0, refused = 0;
    ShowAviObserver::set([&](const QString &caption) {
        // A null caption reports that the display was taken down. isNull is used because an empty
        // caption would still be a display.
        if (caption.isNull()) {
            ++hidden;
            return;
        }
        ++shown;
        // Deferred with a zero timer so that the close arrives as an event during the wait and not
        // inside this callback.
        QTimer::singleShot(0, [&] {
            screen->frameWindow()->close();
            if (boIdCriado && screen->isVisible())
                ++refused;
        });
    });
    // Fills in what the export needs. The months use "set", which moves no focus and sends no
    // keys.
    f.run({"type medCdImposto 03", "tab", "type medCdEmpresa 01", "tab", "set depMesInicial 01/2026",
           "set depMesFinal 02/2026", "type edtNmArquivo REDF"});
    // Drops anything recorded while filling in, so that the count below covers the click alone.
    f.messages.clear();
    f.step(QStringLiteral("click sbtImportExport"));
    // The observer refers to local variables of this test, so it is removed before they go out of
    // scope.
    ShowAviObserver::set(nullptr);

    QVERIFY(shown >= 1);
    QCOMPARE(hidden, shown);
    QCOMPARE(refused, shown);
    QVERIFY(!ShowAviActive());
    QVERIFY(boIdCriado);
    QCOMPARE(f.messages.size(), 1); // this database has no register tables: the server says so
    QCOMPARE(f.messages.first().first, TMsgDlgType::mtError);
    // With the wait over, the same close goes through, so the refusal was tied to the wait.
    screen->frameWindow()->close();
    QVERIFY(!boIdCriado);
}

// Pins the screen as it stands before any input: texts, disabled controls, links between buttons,
// fields and data sources, closed queries and the tab order.
void TestScreenLifecycle::startingStates()
{
    ScreenFixture f;
    QCOMPARE(f.setUp(QStringLiteral("QSQLITE"), 0), QString());
    TfrmRedf *s = f.open();
    QVERIFY(s);
    QCOMPARE(s->windowTitle(), QStringLiteral("Registro Eletrônico de Documento Fiscal - REDF"));
    QCOMPARE(s->objectName(), QStringLiteral("frmRedf"));
    QCOMPARE(s->lblCodTela->text(), QStringLiteral("DCL47213"));
    QVERIFY(!s->lblInscricao->isEnabled());
    QVERIFY(!s->edtNrInscricao->isEnabled());
    QVERIFY(!s->btpInscricao->isEnabled());
    QVERIFY(!s->edtNmImposto->isEnabled());
    QVERIFY(!s->edtNmEmpresa->isEnabled());
    QCOMPARE(s->btpInscricao->Title, QStringLiteral("Inscrição"));
    QCOMPARE(s->btpInscricao->EmptyError,
             QStringLiteral("Não há inscrição cadastrada para a empresa informada."));
    // Unlike the buttons for tax and company, this one starts without a data source.
    QVERIFY(!s->btpInscricao->DataSource);
    QCOMPARE(s->btpImposto->DataSource, s->dtsImposto);
    QCOMPARE(s->btpEmpresa->DataSource, s->dtsEmpresa);
    QCOMPARE(s->btpImposto->Associate, s->medCdImposto);
    QCOMPARE(s->btpInscricao->Associate, s->edtNrInscricao);
    for (TADOIBQuery *q : {s->qryImposto, s->qryEmpresa, s->qryInscrEstad, s->qryInscrMunicip})
        QVERIFY2(!q->Active(), qPrintable(q->Name()));
    QCOMPARE(s->netRedf->ServerName, QStringLiteral("Dcl47213.rdmRedf"));
    QVERIFY(!s->netRedf->ThrowException);
    QCOMPARE(s->sbtImportExport->toolTip(), QStringLiteral("Exportar"));
    QCOMPARE(s->btpEmpresa->toolTip(), QStringLiteral("Pesquisar"));
    // An empty month may still hold the blanks and slash of its mask: a text such as "  /    "
    // trims to "/" and then to nothing.
    QVERIFY(s->depMesInicial->Text().trimmed().remove(u'/').isEmpty());
    QCOMPARE(s->size(), QSize(575, 139));

    // Tab order of the controls that take the focus.
    QStringList order;
    s->medCdImposto->setFocus(Qt::TabFocusReason);
    QWidget *w = s->medCdImposto;
    // Follows the focus chain from the first field. The chain is a ring, so the walk is bounded by
    // twelve hops as well as by six names.
    for (int i = 0; i < 12 && order.size() < 6; ++i) {
        // In a month editor the focus sits on an inner widget, so the editor's name is taken;
        // repeated names are dropped below, and an editor with several parts counts once.
        const QString name =
            w->parentWidget()->inherits("TDateEditPlus") ? w->parentWidget()->objectName() : w->objectName();
        if (order.isEmpty() || order.last() != name)
            order << name;
        w = w->nextInFocusChain();
        // Skips what Tab would skip. It ends at the latest when the ring returns to medCdImposto,
        // which is visible, enabled and takes Tab.
        while (!(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled() || !w->isVisible())
            w = w->nextInFocusChain();
    }
    QCOMPARE(order.mid(0, 6), QStringList({"medCdImposto", "btpImposto", "medCdEmpresa", "btpEmpresa",
                                           "depMesInicial", "depMesFinal"}));
}

void TestScreenLifecycle::geometry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("rect");
    // Arguments are left, top, width and height, relative to the parent widget.
    const auto row = [](const char *name, int l, int t, int w, int h) {
        QTest::newRow(name) << QString::fromLatin1(name) << QRect(l, t, w, h);
    };
    // The columns build on each other: the code field starts at 162 and ends at 187, the button
    // follows after 6 pixels at 193 and ends at 214, and the name starts at 220. The rows are 25
    // pixels apart, from 12 to 112.
    row("medCdImposto", 162, 12, 25, 21);
    row("btpImposto", 193, 12, 21, 21);
    row("edtNmImposto", 220, 12, 259, 21);
    row("medCdEmpresa", 162, 37, 25, 21);
    row("btpEmpresa", 193, 37, 21, 21);
    row("edtNmEmpresa", 220, 37, 259, 21);
    row("edtNrInscricao", 162, 62, 170, 21);
    row("btpInscricao", 338, 62, 21, 21);
    row("depMesInicial", 162, 87, 100, 21);
    row("depMesFinal", 284, 87, 100, 21);
    row("edtNmArquivo", 162, 112, 292, 21);
    row("Label1", 6, 117, 124, 14);
    row("grbDadosRel", 0, 0, 520, 139);
}

void TestScreenLifecycle::geometry()
{
    QFETCH(QString, name);
    QFETCH(QRect, rect);
    ScreenFixture f;
    QCOMPARE(f.setUp(QStringLiteral("QSQLITE"), 0), QString());
    QVERIFY(f.open());
    // The search goes through the whole form, which is how the group box itself and the controls
    // inside it are both found by name.
    QWidget *w = f.control(name);
    QVERIFY(w);
    QCOMPARE(w->geometry(), rect);
}

// The first column is what is typed and the second what the field keeps: unsuitable characters
// vanish without blocking the rest, so "a1b" leaves "1".
void TestScreenLifecycle::codeFieldsTakeTwoDigitsOnly_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::newRow("two digits") << "12"
                                << "12";
    QTest::newRow("one digit") << "7"
                               << "7";
    QTest::newRow("letters dropped") << "a1b"
                                     << "1";
    QTest::newRow("third digit dropped") << "123"
                                         << "12";
    QTest::newRow("nothing") << ""
                             << "";
}

void TestScreenLifecycle::codeFieldsTakeTwoDigitsOnly()
{
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    ScreenFixture f;
    QCOMPARE(f.setUp(QStringLiteral("QSQLITE"), 0), QString());
    TfrmRedf *s = f.open();
    QVERIFY(s);
    for (QLineEdit *edit : {s->medCdImposto, s->medCdEmpresa}) {
        edit->setFocus(Qt::MouseFocusReason);
        // Focus given with the mouse reason does not select the text, so this makes the typing
        // replace the content from the start.
        edit->selectAll();
        QTest::keyClicks(edit, typed);
        QCOMPARE(edit->text(), kept);
    }
}

void TestScreenLifecycle::textLimits()
{
    ScreenFixture f;
    QCOMPARE(f.setUp(QStringLiteral("QSQLITE"), 0), QString());
    TfrmRedf *s = f.open();
    QVERIFY(s);
    // The field starts disabled and would ignore the keys.
    s->edtNrInscricao->setEnabled(true);
    for (QLineEdit *edit : {s->edtNrInscricao, s->edtNmArquivo}) {
        edit->setFocus(Qt::MouseFocusReason);
        // 21 letters are typed, A to U, and 16 are kept, A to P.
        QTest::keyClicks(edit, QStringLiteral("ABCDEFGHIJKLMNOPQRSTU"));
        QCOMPARE(edit->text(), QStringLiteral("ABCDEFGHIJKLMNOP"));
    }
    // The name displays never take the focus.
    QCOMPARE(s->edtNmImposto->focusPolicy(), Qt::NoFocus);
    QCOMPARE(s->edtNmEmpresa->focusPolicy(), Qt::NoFocus);
}

// These elements exist on the form but must not show. Positions are compared as rectangles, since
// a widget lying outside its parent still reports itself as visible.
void TestScreenLifecycle::inheritedElementsOutsideVisibleArea()
{
    ScreenFixture f;
    QCOMPARE(f.setUp(QStringLiteral("QSQLITE"), 0), QString());
    TfrmRedf *s = f.open();
    QVERIFY(s);
    const QRect client(0, 0, 575, 139);
    QVERIFY(!client.intersects(s->panProgresso->geometry()));
    // Its left edge at 481 lies within the 575 pixels of width; it is the top at 561, below the
    // height of 139, that keeps it out of view.
    QCOMPARE(s->panProgresso->geometry(), QRect(481, 561, 479, 20));
    QVERIFY(!s->pgbProgresso->isVisible());
    // The images are placed in the group box's own coordinates, so they are compared with a
    // rectangle of its size at the origin.
    QVERIFY(!QRect(QPoint(0, 0), s->grbDadosRel->size()).intersects(s->Image1->geometry()));
    QVERIFY(!QRect(QPoint(0, 0), s->grbDadosRel->size()).intersects(s->Image2->geometry()));
    // The group box is 520 wide, so the menu panel starts exactly where it ends and has the
    // remaining 55 of the 575 pixels.
    QCOMPARE(s->panMenu->geometry().left(), 520);
    QCOMPARE(s->panMenu->height(), 139);
}

// The position is counted up row by row, so the rows must stand in the order of the screen's
// table. A message added in the middle shifts those after it, and the total in messageTable has to
// follow. Trailing blanks belong to the texts, and their number differs between rows.
void TestScreenLifecycle::messageTable_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    int position = 0;
    const auto row = [&position](const char *key, const char *text) {
        QTest::newRow(key) << position++ << QString::fromUtf8(key) << QString::fromUtf8(text);
    };
    row("Impo_Inf", "Imposto deve ser informado. ");
    row("Impo_Cad", "Imposto não cadastrado. ");
    row("InscMuni", "Não há inscrição municipal cadastrada para a empresa informada. ");
    row("InscEsta", "Não há inscrição estadual cadastrada para a empresa informada. ");
    row("Empr_Inf", "Empresa deve ser informada.  ");
    row("Empr_Cad", "Empresa não cadastrada.  ");
    row("INFO_COD_PAIS", "País deve ser informado.  ");
    row("COD_NAO_CAD", "País não cadastrado.  ");
    row("Referencia_Inf", "Referência deve ser informada.  ");
    row("InscMuni_Inf", "Inscrição municipal deve ser informada.  ");
    row("InscEsta_Inf", "Inscrição estadual deve ser informada. ");
    row("InscMuni_Cad", "Inscrição municipal não cadastrada.  ");
    row("InscEsta_Cad", "Inscrição estadual não cadastrada.  ");
    row("Sucess", "Exportação foi concluída com sucesso.  ");
    row("Reg_vazio", "Bloco(s) deve ser informado(s).");
    row("INSCR_INF", "Inscrição deve ser informada.");
    row("DTINICIAL_INF", "Data inicial deve ser informada.");
    row("DTFINAL", "Data final deve ser informada.");
    row("Dt_inv", "Data inicial deve ser menor ou igual a data final.");
    row("Estado", "Estado");
    row("Versao_Inf", "A identificação do convênio deve ser informada.");
    row("qryInscrEstad", "Inscrição Estadual");
    row("qryInscrMunicip", "Inscrição Municipal");
    row("Carg_Serv", "Carregando dados do servidor...");
    row("Final_Inf", "Finalidade do arquivo deve ser informada.");
    row("Param_Inf", "Parâmetros para geração do arquivo magnético devem ser informados.");
    row("Arq_Inf", "Nome do arquivo deve ser informado.");
    row("ESTADO_INFO", "Estado deve ser informado.");
    row("Est_Info", "Estado deve ser informado.");
    row("Env_Arq", "Baixando arquivo via FTP...");
    row("Dir_Inv", "Diretório inválido para baixar arquivo.");
    row("Chr_Inv", "O arquivo deve conter um nome válido.");
}

void TestScreenLifecycle::messageTable()
{
    QFETCH(int, position);
    QFETCH(QString, key);
    QFETCH(QString, text);
    ScreenFixture f;
    QCOMPARE(f.setUp(QStringLiteral("QSQLITE"), 0), QString());
    TfrmRedf *s = f.open();
    QVERIFY(s);
    // The rows above run from position 0 to 31; this total catches a message added to the screen
    // without a row here.
    QCOMPARE(s->msgPadrao->Messages.size(), 32);
    QCOMPARE(s->msgPadrao->Msg(key), text);
    // Lookup must not depend on the case of the key.
    QCOMPARE(s->msgPadrao->Msg(key.toUpper()), text);
    QCOMPARE(s->msgPadrao->Msg(key.toLower()), text);
    // Rows keep the table's order.
    const QString stored = s->msgPadrao->Messages.at(position);
    // An entry is stored as key, bar, text. The second section takes everything after the first
    // bar, so a bar within the text would be kept.
    QCOMPARE(stored.section(u'|', 0, 0).compare(key, Qt::CaseInsensitive), 0);
    QCOMPARE(stored.section(u'|', 1), text);
}

void TestScreenLifecycle::queriesAsDeclared()
{
    ScreenFixture f;
    QCOMPARE(f.setUp(QStringLiteral("QSQLITE"), 0), QString());
    TfrmRedf *s = f.open();
    QVERIFY(s);
    // Compared character by character: the runs of blanks and the final line holding a single
    // blank are part of the declared statement.
    QCOMPARE(
        s->qryInscrEstad->SQL.join(u'\n'),
        QStringLiteral("SELECT CDEMPRESA, CDINSCESTA, NRINSJURIEST\nFROM INSCRESTAD\n"
                       "WHERE CDEMPRESA   = :P_EMPRESA AND\n"
                       "      (CDINSCESTA = :P_INSCESTA OR :P_TINSCESTA = 'T')\nORDER BY CDINSCESTA\n "));
    QCOMPARE(s->qryInscrMunicip->SQL.size(), 5);
    // This statement ends in an empty line, where the state one ends in a blank.
    QCOMPARE(s->qryInscrMunicip->SQL.last(), QString());
    QCOMPARE(s->qryImposto->DataSource, s->dtsImposto);
    QCOMPARE(s->dtsInscrMuni->DataSet, s->qryInscrMunicip);
    QCOMPARE(s->qryImpostoIDORGARRECAD->Visible, false);
    QCOMPARE(s->qryInscrMunicipCDINSCMUNI->displayName(), QStringLiteral("CDINSCMUNI"));
    QCOMPARE(s->qryImpostoNMIMPOSTO->Size, 30);

    // All rows with "T", one row with the code.
    s->qryEmpresa->Close();
    s->qryEmpresa->ParamByName(QStringLiteral("P_TEMPRESA")).SetAsString(QStringLiteral("T"));
    s->qryEmpresa->ParamByName(QStringLiteral("P_EMPRESA")).Clear();
    s->qryEmpresa->Open();
    QCOMPARE(s->qryEmpresa->RecordCount(), 4);
    QCOMPARE(s->qryEmpresaCDEMPRESA->AsString(), QStringLiteral("01"));
    s->qryEmpresa->Close();
    // With "T" still set, the condition would hold for all four companies and the code would not
    // narrow the result to one.
    s->qryEmpresa->ParamByName(QStringLiteral("P_TEMPRESA")).Clear();
    s->qryEmpresa->ParamByName(QStringLiteral("P_EMPRESA")).SetAsString(QStringLiteral("03"));
    s->qryEmpresa->Open();
    QCOMPARE(s->qryEmpresa->RecordCount(), 1);
    QCOMPARE(s->qryEmpresaNMEMPRESA->AsString(), QStringLiteral("Gama Indústria"));
}

// Creates the QApplication that the widgets need and runs the private slots in the order declared,
// with a _data slot supplying the rows of the test it is named after. The moc include is needed
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestScreenLifecycle)
#include "test_screen_lifecycle.moc"
