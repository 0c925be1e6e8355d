// The screen's lifecycle and layout, driven as the host shell drives it.
#include "AppServerContract.h"
#include "AppServerProcess.h"
#include "Cli_Dcl47213.h"
#include "QueuedWork.h"
#include "ScopedHook.h"
#include "ScreenDump.h"
#include "ScreenFixture.h"
#include "ShowAvi.h"
#include "TADOIBQuery.h"
#include "TApplication.h"
#include "TBtnPesquisa.h"
#include "TButtonFlat.h"
#include "TDateEditPlus.h"
#include "TMessages.h"
#include "TNetConnection.h"
#include "TestDatabase.h"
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

#include <optional>

namespace {

// Starts server on the test's company database; the reason when it does not listen.
QString started(AppServerProcess &server, const QString &databaseFile)
{
    // The database has to be named before start(), since the server process is launched with it.
    server.useDatabase(databaseFile);
    QString error;
    return server.start(error) ? QString() : error;
}

// Starts server as started() does and sets f up to reach it with the server's account.
QString setUpWithServer(ScreenFixture &f, AppServerProcess &server, const QString &databaseFile)
{
    // The server must be running first, because its port is handed to setUp() below. A failed
    // start returns its reason and leaves the fixture untouched.
    if (QString error = started(server, databaseFile); !error.isEmpty())
        return error;
    // The account goes into the fixture before setUp(), which prepares what the screen connects
    // with.
    f.appServerUser = server.user();
    f.appServerPasswordFile = server.passwordFile();
    return f.setUp(QStringLiteral("QSQLITE"), server.port());
}

} // namespace

// Most tests build their own fixture, and their own server process where one is needed, as locals,
// so both are gone when the test returns. Only the database file is shared. Tests about layout and
// fields pass port 0 and run unconnected, which spares them the server process.
class tst_ScreenLifecycle : public QObject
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
    void matchesTheReference();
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
    // Removed with its contents when the test object is destroyed, so the database file inside it
    // lasts for the whole run.
    QTemporaryDir m_dir;
};

// Looks through every widget of the application by class name instead of trusting frmRedf, so a
// second screen or one that was closed but not yet deleted is counted too.
int tst_ScreenLifecycle::screens() const
{
    int n = 0;
    for (QWidget *w : QApplication::allWidgets()) {
        if (w->inherits("TfrmRedf"))
            ++n;
    }
    return n;
}

// Built once, because building it for every test would be slow. The schema file must come before
// the fixture file, whose rows need the tables.
void tst_ScreenLifecycle::initTestCase()
{
    m_dbFile = m_dir.filePath(QStringLiteral("empresa.db"));
    QCOMPARE(TestDatabase::buildSqlite(
                 m_dbFile, {TestDatabase::projectFile(QStringLiteral("db/schema.sql")),
                            TestDatabase::projectFile(QStringLiteral("tests/support/screen/fixture.sql"))}),
             QString());
}

// A closed screen is deleted later, through the event queue. The pending deletions are delivered
// here and the count must reach 0, or a leftover would spoil the screen counts of the next test.
void tst_ScreenLifecycle::cleanup()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTRY_COMPARE(screens(), 0);
}

void tst_ScreenLifecycle::openCreatesOneConnectedScreen()
{
    AppServerProcess server;
    ScreenFixture f;
    QCOMPARE(setUpWithServer(f, server, m_dbFile), QString());

    TfrmRedf *screen = f.open();
    QVERIFY2(screen, qPrintable(f.lastError));
    QCOMPARE(screens(), 1);
    QVERIFY(boIdCriado);
    QCOMPARE(frmRedf, screen);
    QCOMPARE(Application->Cursor(), crDefault);
    QVERIFY(screen->netRedf->Connected());
    QCOMPARE(screen->netRedf->Port, int(server.port()));
    QCOMPARE(screen->netRedf->Host, QStringLiteral("127.0.0.1"));
    // The server is a process of its own and its log may lag behind, so the test first waits for
    // the line. The exact count after it then catches a second connection.
    QVERIFY(server.waitForCount(QStringLiteral("connect"), 1));
    QCOMPARE(server.count(QStringLiteral("connect")), 1);
    QCOMPARE(screen->WindowState(), TWindowState::wsNormal);
    QVERIFY(screen->frameWindow()->isVisible());
    QCOMPARE(f.mdi()->activeSubWindow(), screen->frameWindow());
    QVERIFY(f.messages.isEmpty());
}

void tst_ScreenLifecycle::openAgainMakesNoSecondScreen_data()
{
    QTest::addColumn<TWindowState>("before");
    QTest::newRow("normal") << TWindowState::wsNormal;
    QTest::newRow("minimised") << TWindowState::wsMinimized;
    QTest::newRow("maximised") << TWindowState::wsMaximized;
}

// Opening must bring back the existing screen from any window state: same pointer, still one
// screen, shown normal and active. That holds for a maximised window as well, which loses its
// size.
void tst_ScreenLifecycle::openAgainMakesNoSecondScreen()
{
    QFETCH(TWindowState, before);
    AppServerProcess server;
    ScreenFixture f;
    QCOMPARE(setUpWithServer(f, server, m_dbFile), QString());
    TfrmRedf *screen = f.open();
    QVERIFY(screen);
    QVERIFY(server.waitForCount(QStringLiteral("connect"), 1));

    screen->SetWindowState(before);
    // Lets the change of window state settle before the screen is opened again.
    QApplication::processEvents();
    QCOMPARE(f.open(), screen);
    QCOMPARE(screens(), 1);
    QCOMPARE(screen->WindowState(), TWindowState::wsNormal);
    QCOMPARE(f.mdi()->activeSubWindow(), screen->frameWindow());
    // Whatever the second opening queued has run; a call logged after it shows the log holds every
    // connection made until then.
    QueuedWork::letRun();
    screen->netRedf->AppServerCall(AppServerContract::GetConnectString);
    QVERIFY(server.waitForCount(QStringLiteral("call GetConnectString"), 1));
    // Still 1 after two openings: the second one must reuse the connection of the first.
    QCOMPARE(server.count(QStringLiteral("connect")), 1);
}

// Closing works in two stages. The flag falls and the connection ends at once, while the objects
// live on until their deferred deletion is delivered.
void tst_ScreenLifecycle::closeClearsFlagKeepsInstanceAndDisconnects()
{
    AppServerProcess server;
    ScreenFixture f;
    QCOMPARE(setUpWithServer(f, server, m_dbFile), QString());
    TfrmRedf *screen = f.open();
    QVERIFY(screen);
    // Guarded pointers turn null when their object is destroyed, which lets the test watch the
    // deletion without touching freed memory.
    QPointer<QWidget> window = screen->frameWindow();
    QPointer<TfrmRedf> alive = screen;

    window->close();
    QVERIFY(!boIdCriado);
    QCOMPARE(frmRedf, screen); // kept, though the window is released
    QVERIFY(server.waitForCount(QStringLiteral("disconnect"), 1));
    // Deferred deletions wait for the event loop, so they are delivered by hand before the
    // pointers are checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTRY_VERIFY(alive.isNull());
    QTRY_VERIFY(window.isNull());
    QCOMPARE(f.mdi()->subWindowList().size(), 0);
}

void tst_ScreenLifecycle::openAfterCloseBuildsAndConnectsAgain()
{
    AppServerProcess server;
    ScreenFixture f;
    QCOMPARE(setUpWithServer(f, server, m_dbFile), QString());
    QPointer<TfrmRedf> first = f.open();
    QVERIFY(first);
    f.closeScreen();
    // The first screen must really be gone, or the count of 1 further down would fail because of
    // it.
    QTRY_VERIFY(first.isNull());

    // A changed setting is seen at the next connection.
    AppServerProcess second;
    QCOMPARE(started(second, m_dbFile), QString());
    f.appServerPasswordFile = second.passwordFile();
    // The first server is still running, so connecting with the old settings could succeed as
    // well. The port and the connection logged by the second server are what prove that the
    // settings were read again.
    f.writeSettings(second.port());
    TfrmRedf *again = f.open();
    QVERIFY(again);
    QVERIFY(boIdCriado);
    QCOMPARE(screens(), 1);
    QVERIFY(again->netRedf->Connected());
    QCOMPARE(again->netRedf->Port, int(second.port()));
    QVERIFY(second.waitForCount(QStringLiteral("connect"), 1));
}

// A missing server does not stop the screen from opening and raises no message. The reason is kept
// in LastError(), where later code can find it.
void tst_ScreenLifecycle::serverDownOpensUnconnectedSilently()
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

// When creation fails half way, nothing may remain: no flag, no screen, no sub-window and no busy
// cursor.
void tst_ScreenLifecycle::failedCreationRaisesAndRestoresCursor()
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
    // Qt keeps its own stack of override cursors, so that is checked besides the application's
    // cursor value.
    QVERIFY(!QGuiApplication::overrideCursor());

    // With the setting back, the same fixture opens normally, which shows that the failure left
    // nothing behind that blocks a later opening.
    f.writeSettings(0, true);
    QVERIFY2(f.open(), qPrintable(f.lastError));
    QVERIFY(boIdCriado);
    QCOMPARE(screens(), 1);
}

// Covers both paths of opening: the first call creates the screen, the second finds it there. Each
// must end with the default cursor, even if it was an hourglass before.
void tst_ScreenLifecycle::openResetsAnyCursor()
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
    // Returning false passes the event on, so the form still paints itself while it is being
    // watched.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

void tst_ScreenLifecycle::activationRepaints()
{
    ScreenFixture f;
    QCOMPARE(f.setUp(QStringLiteral("QSQLITE"), 0), QString());
    TfrmRedf *screen = f.open();
    QVERIFY(screen);
    auto *other = f.mdi()->addSubWindow(new QLabel(QStringLiteral("outra")));
    other->show();
    // Another window must be active first; activating the screen while it already is active would
    // change nothing.
    f.mdi()->setActiveSubWindow(other);
    // Paints still pending from opening and switching are used up here, before counting begins.
    QApplication::processEvents();

    PaintCounter counter;
    screen->installEventFilter(&counter);
    // No event processing follows before the check, so a repaint that was merely queued would
    // leave the counter at 0.
    f.mdi()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(screen->frameWindow()));
    QVERIFY(counter.paints > 0); // painted before activation returned
    screen->removeEventFilter(&counter);
    // The sub-window owns the label it was given, so both go with this one delete.
    delete other;
}

// While a call is under way the screen must ignore the user's attempts to close it, since the code
// waiting for the answer still uses it. Each wait shown triggers one attempt, and each attempt
// must fail.
void tst_ScreenLifecycle::screenCannotCloseWhileWaiting()
{
    AppServerProcess server;
    ScreenFixture f;
    QCOMPARE(setUpWithServer(f, server, m_dbFile), QString());
    TfrmRedf *screen = f.open();
    QVERIFY(screen && screen->netRedf->Connected());

    // While the server works, try to close the screen as the user would.
    int shown = 0, hidden = 0, refused = 0;
    std::optional<ScopedHook<ShowAviObserver::Observer>> closeTries;
    // The lambda holds references to the locals above, so the hook has to be removed before they
    // go out of scope.
    closeTries.emplace(&ShowAviObserver::set, [&](const QString &caption) {
        if (caption.isNull()) {
            ++hidden;
            return;
        }
        ++shown;
        // Posted instead of called directly, so the close arrives from the event loop during the
        // wait, as a user's click would.
        QTimer::singleShot(0, [&] {
            screen->frameWindow()->close();
            // An attempt counts as refused only if the flag is still set and the screen still
            // visible right after close().
            if (boIdCriado && screen->isVisible())
                ++refused;
        });
    });
    QCOMPARE(f.run({"type medCdImposto 03", "tab", "type medCdEmpresa 01", "tab", "set depMesInicial 01/2026",
                    "set depMesFinal 02/2026", "type edtNmArquivo REDF"}),
             QString());
    f.messages.clear();
    QCOMPARE(f.step(QStringLiteral("click sbtImportExport")), QString());
    closeTries.reset();

    QVERIFY(shown >= 1);
    QCOMPARE(hidden, shown);
    // Equality proves two things at once: every posted attempt ran while the test was still under
    // way, and none closed the screen. With two waits shown, both must have been refused.
    QCOMPARE(refused, shown);
    QVERIFY(!ShowAviActive());
    QVERIFY(boIdCriado);
    QCOMPARE(f.messages.size(), 1); // this database has no register tables: the server says so
    QCOMPARE(f.messages.first().first, TMsgDlgType::mtError);
    // The same call succeeds once nothing is waiting, so the refusals above came from the wait and
    // not from a screen that cannot close.
    screen->frameWindow()->close();
    QVERIFY(!boIdCriado);
}

void tst_ScreenLifecycle::startingStates()
{
    ScreenFixture f;
    QCOMPARE(f.setUp(QStringLiteral("QSQLITE"), 0), QString());
    TfrmRedf *s = f.open();
    QVERIFY(s);
    // Titles, texts, enabled states, data sources and geometry are pinned by the reference dump.
    for (TADOIBQuery *q : {s->qryImposto, s->qryEmpresa, s->qryInscrEstad, s->qryInscrMunicip})
        QVERIFY2(!q->Active(), qPrintable(q->Name()));
    QCOMPARE(s->netRedf->ServerName, QStringLiteral("Dcl47213.rdmRedf"));
    // Failed calls of this connection are reported without an exception, so its callers have to
    // check the outcome themselves.
    QVERIFY(!s->netRedf->ThrowException);
    QCOMPARE(s->sbtImportExport->toolTip(), QStringLiteral("Exportar"));
    QCOMPARE(s->btpEmpresa->toolTip(), QStringLiteral("Pesquisar"));
    // An empty date field still shows the slash of its mask. With slashes and outer blanks
    // removed, nothing may remain.
    QVERIFY(s->depMesInicial->Text().trimmed().remove(u'/').isEmpty());

    // Tab order of the controls that take the focus.
    QStringList order;
    s->medCdImposto->setFocus(Qt::TabFocusReason);
    QWidget *w = s->medCdImposto;
    // Stops at six names. The limit of 12 steps leaves room for controls that take more than one
    // step and keeps the loop finite if names are missing.
    for (int i = 0; i < 12 && order.size() < 6; ++i) {
        // Inside a date field it is an inner widget that takes the focus, so the name of the
        // surrounding control is used instead.
        const QString name =
            w->parentWidget()->inherits("TDateEditPlus") ? w->parentWidget()->objectName() : w->objectName();
        // A control with several focusable parts would appear several times in a row; repeats of
        // the last name are left out.
        if (order.isEmpty() || order.last() != name)
            order << name;
        w = w->nextInFocusChain();
        // Skips what the Tab key would skip: widgets without tab focus, disabled ones and hidden
        // ones. The chain is a ring and the starting field qualifies, so the search ends.
        while (!(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled() || !w->isVisible())
            w = w->nextInFocusChain();
    }
    QCOMPARE(order.mid(0, 6), QStringList({"medCdImposto", "btpImposto", "medCdEmpresa", "btpEmpresa",
                                           "depMesInicial", "depMesFinal"}));
}

// Compares a text dump of the whole screen with the stored one, so any change in layout, texts or
// states shows up here as a differing line.
void tst_ScreenLifecycle::matchesTheReference()
{
    ScreenFixture f;
    QCOMPARE(f.setUp(QStringLiteral("QSQLITE"), 0), QString());
    TfrmRedf *s = f.open();
    QVERIFY(s);
    const QStringList dump = ScreenDump::lines(*s);
    // With REDF_UPDATE_REFERENCE set to 1 the current dump replaces the reference before the
    // comparison. Such a run accepts the screen as it is and so proves nothing about it; look
    // through the changed reference before keeping it.
    if (qEnvironmentVariableIntValue("REDF_UPDATE_REFERENCE") == 1)
        QCOMPARE(ScreenDump::writeReference(dump), QString());
    QString error;
    const QStringList reference = ScreenDump::reference(error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(dump, reference);
}

void tst_ScreenLifecycle::codeFieldsTakeTwoDigitsOnly_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::newRow("two digits") << "12"
                                << "12";
    QTest::newRow("one digit") << "7"
                               << "7";
    // Each key is judged by itself: "a" and "b" are dropped and the digit between them stays, so
    // the field is not cleared by a wrong key.
    QTest::newRow("letters dropped") << "a1b"
                                     << "1";
    QTest::newRow("third digit dropped") << "123"
                                         << "12";
    QTest::newRow("nothing") << ""
                             << "";
}

// Sends real key events instead of setting the text, because text set from code could bypass what
// filters the typing.
void tst_ScreenLifecycle::codeFieldsTakeTwoDigitsOnly()
{
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    ScreenFixture f;
    QCOMPARE(f.setUp(QStringLiteral("QSQLITE"), 0), QString());
    TfrmRedf *s = f.open();
    QVERIFY(s);
    for (QLineEdit *edit : {s->medCdImposto, s->medCdEmpresa}) {
        edit->setFocus(Qt::MouseFocusReason);
        // Selected text is replaced by the first accepted key, so anything already in the field
        // does not add to the two digits.
        edit->selectAll();
        QTest::keyClicks(edit, typed);
        QCOMPARE(edit->text(), kept);
    }
}

void tst_ScreenLifecycle::textLimits()
{
    ScreenFixture f;
    QCOMPARE(f.setUp(QStringLiteral("QSQLITE"), 0), QString());
    TfrmRedf *s = f.open();
    QVERIFY(s);
    // The registration field starts disabled and would not take the focus or the keys; the test
    // enables it directly instead of choosing a tax that needs it.
    s->edtNrInscricao->setEnabled(true);
    for (QLineEdit *edit : {s->edtNrInscricao, s->edtNmArquivo}) {
        edit->setFocus(Qt::MouseFocusReason);
        // 21 letters are typed, A to U, and the field keeps the first 16, A to P. For the file
        // name this agrees with the longest name the retrieval accepts.
        QTest::keyClicks(edit, QStringLiteral("ABCDEFGHIJKLMNOPQRSTU"));
        QCOMPARE(edit->text(), QStringLiteral("ABCDEFGHIJKLMNOP"));
    }
    // The name displays never take the focus.
    QCOMPARE(s->edtNmImposto->focusPolicy(), Qt::NoFocus);
    QCOMPARE(s->edtNmEmpresa->focusPolicy(), Qt::NoFocus);
}

void tst_ScreenLifecycle::inheritedElementsOutsideVisibleArea()
{
    ScreenFixture f;
    QCOMPARE(f.setUp(QStringLiteral("QSQLITE"), 0), QString());
    TfrmRedf *s = f.open();
    QVERIFY(s);
    // The visible area of the form, 575 by 139. The progress panel starts at y = 561, far below
    // it, so it exists but is not seen.
    const QRect client(0, 0, 575, 139);
    QVERIFY(!client.intersects(s->panProgresso->geometry()));
    QCOMPARE(s->panProgresso->geometry(), QRect(481, 561, 479, 20));
    QVERIFY(!s->pgbProgresso->isVisible());
    // The images are placed relative to their group box, so they are compared with a rectangle of
    // its size at the origin, not with the box's position in the form.
    QVERIFY(!QRect(QPoint(0, 0), s->grbDadosRel->size()).intersects(s->Image1->geometry()));
    QVERIFY(!QRect(QPoint(0, 0), s->grbDadosRel->size()).intersects(s->Image2->geometry()));
    QCOMPARE(s->panMenu->geometry().left(), 520);
    QCOMPARE(s->panMenu->height(), 139);
}

// Opens a screen just to read its table, so each row of the table becomes a test row under its own
// key. This fixture is gone before the first row runs, and messageTable() opens a new one each
// time.
void tst_ScreenLifecycle::messageTable_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    // The screen's own table: its texts are pinned by the reference; here each key must find its row.
    ScreenFixture f;
    QCOMPARE(f.setUp(QStringLiteral("QSQLITE"), 0), QString());
    TfrmRedf *s = f.open();
    QVERIFY(s);
    const QStringList table = s->msgPadrao->Messages;
    // The fixed number is needed because the rows come from the table itself: a lost entry would
    // otherwise just mean one test fewer.
    QCOMPARE(table.size(), 32);
    for (int position = 0; position < table.size(); ++position) {
        // A stored row is the key, a bar and the text. Taking everything from the second section
        // on keeps a text whole even if it contains further bars.
        const QString key = table.at(position).section(u'|', 0, 0);
        QTest::newRow(qPrintable(key)) << position << key << table.at(position).section(u'|', 1);
    }
}

void tst_ScreenLifecycle::messageTable()
{
    QFETCH(int, position);
    QFETCH(QString, key);
    QFETCH(QString, text);
    ScreenFixture f;
    QCOMPARE(f.setUp(QStringLiteral("QSQLITE"), 0), QString());
    TfrmRedf *s = f.open();
    QVERIFY(s);
    QCOMPARE(s->msgPadrao->Messages.size(), 32);
    QCOMPARE(s->msgPadrao->Msg(key), text);
    // Keys are found whatever their case, so code asking for a message need not match the table's
    // spelling.
    QCOMPARE(s->msgPadrao->Msg(key.toUpper()), text);
    QCOMPARE(s->msgPadrao->Msg(key.toLower()), text);
    // Rows keep the table's order.
    const QString stored = s->msgPadrao->Messages.at(position);
    // Checks the position in the table as well; finding the text by its key alone would not notice
    // two rows that changed places.
    QCOMPARE(stored.section(u'|', 0, 0).compare(key, Qt::CaseInsensitive), 0);
    QCOMPARE(stored.section(u'|', 1), text);
}

void tst_ScreenLifecycle::queriesAsDeclared()
{
    ScreenFixture f;
    QCOMPARE(f.setUp(QStringLiteral("QSQLITE"), 0), QString());
    TfrmRedf *s = f.open();
    QVERIFY(s);
    // The texts and fields are pinned by the reference; here the links and the rows they yield.
    QCOMPARE(s->qryImposto->DataSource, s->dtsImposto);
    QCOMPARE(s->dtsInscrMuni->DataSet, s->qryInscrMunicip);
    for (TADOIBQuery *query : {s->qryImposto, s->qryEmpresa, s->qryInscrEstad, s->qryInscrMunicip}) {
        // The query must be found as a child of the screen under its own name, which ties Name()
        // to Qt's object name.
        QCOMPARE(s->findChild<TADOIBQuery *>(query->Name()), query);
        QVERIFY2(!query->SQL.isEmpty() && !query->Active(), qPrintable(query->Name()));
    }

    // All rows with "T", one row with the code.
    s->qryEmpresa->Close();
    // The two parameters work as a pair: "T" in P_TEMPRESA selects all companies, and P_EMPRESA is
    // then cleared. The fixture has 4, beginning with code 01.
    s->qryEmpresa->ParamByName(QStringLiteral("P_TEMPRESA")).SetAsString(QStringLiteral("T"));
    s->qryEmpresa->ParamByName(QStringLiteral("P_EMPRESA")).Clear();
    s->qryEmpresa->Open();
    QCOMPARE(s->qryEmpresa->RecordCount(), 4);
    QCOMPARE(s->qryEmpresaCDEMPRESA->AsString(), QStringLiteral("01"));
    // The query is closed before its parameters change and opened again afterwards, so the new
    // values take effect.
    s->qryEmpresa->Close();
    // The "T" must be cleared here, or the query would go on returning all rows despite the code.
    // With only P_EMPRESA set to 03 a single row is left.
    s->qryEmpresa->ParamByName(QStringLiteral("P_TEMPRESA")).Clear();
    s->qryEmpresa->ParamByName(QStringLiteral("P_EMPRESA")).SetAsString(QStringLiteral("03"));
    s->qryEmpresa->Open();
    QCOMPARE(s->qryEmpresa->RecordCount(), 1);
    QCOMPARE(s->qryEmpresaNMEMPRESA->AsString(), QStringLiteral("Gama Indústria"));
}

QTEST_MAIN(tst_ScreenLifecycle)
#include "tst_screen_lifecycle.moc"
