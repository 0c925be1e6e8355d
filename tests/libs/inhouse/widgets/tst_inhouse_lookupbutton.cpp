// The lookup button over a real SQLite company database: the order of its events, the empty list,
// a pick and a cancel, the focus afterwards, and failures of its handlers.

#include "DialogRecorder.h"
#include "Exception.h"
#include "LookupSupport.h"
#include "MessageDialog.h"
#include "RedfLayout.h"
#include "TBtnPesquisa.h"
#include "TLookupDialog.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

using namespace LookupSupport;

// The screen's side: handlers bound by name, as the layout binds them.
class Screen : public QObject
{
    Q_OBJECT
public:
    // Borrowed from the test class, which owns the query and sets this pointer in init().
    TADOIBQuery *query = nullptr;
    // Both handlers write to this one list, so its order is the order in which the events fired.
    QStringList log;
    bool refuse = false;
    bool fail = false;
    QMap<QString, QString> params{{QStringLiteral("P_TEMPRESA"), QStringLiteral("T")}};

public slots:
    // Logs before anything else, so a run that throws or refuses still leaves its "before" entry.
    // When both switches are set, fail wins.
    void btpEmpresaBeforePesq(QObject *, bool &flag)
    {
        log << QStringLiteral("before");
        if (fail)
            throw Exception(QStringLiteral("Falha ao abrir a lista."));
        // Refusing also leaves the query as it was. Otherwise the flag keeps the value the button
        // passed in, and the query is reopened with the current parameters.
        if (refuse)
            flag = false;
        else
            reopen(*query, params);
    }
    // Records which row is current when the event fires, for example "after 2 03" for record 2
    // with code 03.
    void btpEmpresaAfterPesq(QObject *)
    {
        log << QStringLiteral("after %1 %2")
                   .arg(query->RecNo())
                   .arg(query->FieldByName(QStringLiteral("CDEMPRESA"))->AsString());
    }
};

class tst_LookupButton : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void beforePesqFillsTheListBeforeItIsRead();
    void falseFlagShowsNoList();
    void nothingToListShowsTheEmptyText_data();
    void nothingToListShowsTheEmptyText();
    void pickMakesTheRowCurrentThenFiresAfterPesq_data();
    void pickMakesTheRowCurrentThenFiresAfterPesq();
    void cancelChangesNothing();
    void opensOnTheAssociatesCode_data();
    void opensOnTheAssociatesCode();
    void focusGoesToTheAssociateAfterAPick_data();
    void focusGoesToTheAssociateAfterAPick();
    void modalListByKeyboard_data();
    void modalListByKeyboard();
    void failureInBeforePesqIsShownAndStaysInside();
    void unknownEventIsNotBound();

private:
    QTemporaryDir m_dir;
    // Declared after m_dir, so the data module is destroyed before the directory given to
    // openDatabase() is removed.
    std::unique_ptr<TdtmDBGeral> m_dtm;

    // Per test: the screen, a window with the code field, another field and the button.
    std::unique_ptr<QWidget> m_window;
    // These three are children of m_window and go with it in cleanup(); init() points them at new
    // widgets for the next test.
    QLineEdit *m_other = nullptr;
    QLineEdit *m_code = nullptr;
    TBtnPesquisa *m_button = nullptr;
    std::unique_ptr<TADOIBQuery> m_query;
    std::unique_ptr<TDataSource> m_source;
    std::unique_ptr<Screen> m_screen;
    std::unique_ptr<DialogRecorder> m_dialogs;
    int m_listsShown = 0;
};

void tst_LookupButton::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Returns an error text, empty on success. The database is opened once, as the tests only read
    // from it.
    const QString error = openDatabase(m_dir, m_dtm, {QStringLiteral("lookup_fixture.sql")});
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void tst_LookupButton::init()
{
    m_query = std::make_unique<TADOIBQuery>();
    QVERIFY(RedfLayout::declareQuery(*m_query, QStringLiteral("qryEmpresa")));
    m_source = std::make_unique<TDataSource>();
    m_source->DataSet = m_query.get();
    m_query->DataSource = m_source.get();

    m_window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(m_window.get());
    m_other = new QLineEdit(m_window.get());
    m_code = new QLineEdit(m_window.get());
    m_button = new TBtnPesquisa(m_window.get());
    layout->addWidget(m_other);
    layout->addWidget(m_code);
    layout->addWidget(m_button);
    m_button->Title = QStringLiteral("Empresa");
    m_button->EmptyError = QStringLiteral("Não há empresa cadastrada.");
    m_button->DataSource = m_source.get();
    // The button uses this field twice: its text decides the row the list opens on, and it takes
    // the focus after a pick.
    m_button->Associate = m_code;

    m_screen = std::make_unique<Screen>();
    m_screen->query = m_query.get();
    QVERIFY(m_button->bindEvent("OnBeforePesq", m_screen.get(), "btpEmpresaBeforePesq"));
    QVERIFY(m_button->bindEvent("OnAfterPesq", m_screen.get(), "btpEmpresaAfterPesq"));

    m_listsShown = 0;
    m_dialogs = std::make_unique<DialogRecorder>();
}

void tst_LookupButton::cleanup()
{
    // The hook is static, and the tests' lambdas capture locals by reference. Left in place, it
    // would be called in the next test with references to variables that no longer exist.
    TBtnPesquisa::setPickHook(nullptr);
    m_dialogs.reset();
    // The button holds pointers to the screen object and the data source, so the window that owns
    // it is destroyed before them.
    m_window.reset();
    m_screen.reset();
    m_source.reset();
    m_query.reset();
    // Catches a list dialog or other top-level widget that a test left alive.
    QCOMPARE(QApplication::topLevelWidgets().size(), 0);
}

void tst_LookupButton::beforePesqFillsTheListBeforeItIsRead()
{
    QStringList seen;
    // The hook stands in for the user: it receives the filled list, and its result tells the
    // button whether a row was picked.
    TBtnPesquisa::setPickHook([&](TLookupDialog &list) {
        // Rows count from 0, so rowTexts(1) is the second row, the one with code 02.
        seen << list.windowTitle() << QString::number(list.rowCount()) << list.headers().join(u'|')
             << list.rowTexts(1).join(u'|');
        return false;
    });
    // The query is still closed here, so the five rows seen by the hook can only come from the
    // OnBeforePesq handler.
    QVERIFY(!m_query->Active());
    QTest::mouseClick(m_button, Qt::LeftButton);

    QCOMPARE(m_screen->log, QStringList{"before"});
    QCOMPARE(seen, (QStringList{"Empresa", "5", "Código|Nome", "02|Beta Indústria S/A"}));
    QVERIFY(m_dialogs->shown.isEmpty());
}

void tst_LookupButton::falseFlagShowsNoList()
{
    // The query is opened with rows beforehand, so a missing list is due to the flag and not to a
    // lack of rows.
    reopen(*m_query, {{QStringLiteral("P_TEMPRESA"), QStringLiteral("T")}});
    m_screen->refuse = true;
    TBtnPesquisa::setPickHook([&](TLookupDialog &) { return ++m_listsShown, false; });
    m_button->Pesquisar();
    QCOMPARE(m_screen->log, QStringList{"before"});
    QCOMPARE(m_listsShown, 0);
    QVERIFY(m_dialogs->shown.isEmpty());
}

void tst_LookupButton::nothingToListShowsTheEmptyText_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("the query came back empty") << "empty";
    QTest::newRow("the query stays closed") << "closed";
    QTest::newRow("no data source") << "no source";
    QTest::newRow("a data source without a query") << "no query";
}

void tst_LookupButton::nothingToListShowsTheEmptyText()
{
    QFETCH(QString, situation);
    if (situation == QLatin1String("empty"))
        m_screen->params = {{QStringLiteral("P_EMPRESA"), QStringLiteral("99")}};
    else if (situation == QLatin1String("closed"))
        m_button->OnBeforePesq.clear();
    else if (situation == QLatin1String("no source"))
        m_button->DataSource = nullptr;
    else
        m_source->DataSet = nullptr;
    // Returns true so that a list shown by mistake would also pass for a pick, which the last
    // check would notice through an "after" entry.
    TBtnPesquisa::setPickHook([&](TLookupDialog &) { return ++m_listsShown, true; });

    QTest::mouseClick(m_button, Qt::LeftButton);

    QCOMPARE(m_listsShown, 0);
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown.at(0).type, TMsgDlgType::mtInformation);
    QCOMPARE(m_dialogs->shown.at(0).text, QStringLiteral("Não há empresa cadastrada."));
    // Only "after" entries are ruled out, because whether "before" is logged depends on the
    // situation: with the handler cleared, the log stays empty.
    QVERIFY(m_screen->log.filter(QStringLiteral("after")).isEmpty());
}

void tst_LookupButton::pickMakesTheRowCurrentThenFiresAfterPesq_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("shownRow");
    QTest::addColumn<QString>("after");

    QTest::newRow("third row") << "" << 2 << "after 2 03";
    QTest::newRow("last row") << "" << 4 << "after 4 12";
    // With the filter on, shown row 0 is record 4. The pick has to be translated from the position
    // in the filtered list to the record in the query.
    QTest::newRow("first row of a filtered list") << "delta" << 0 << "after 4 12";
}

void tst_LookupButton::pickMakesTheRowCurrentThenFiresAfterPesq()
{
    QFETCH(QString, filter);
    QFETCH(int, shownRow);
    QFETCH(QString, after);

    TBtnPesquisa::setPickHook([&](TLookupDialog &list) {
        list.setFilterText(filter);
        list.pickRow(shownRow);
        return true;
    });
    QTest::mouseClick(m_button, Qt::LeftButton);
    // The "after" text is built from the query's current row, so this also proves that the row was
    // made current before the event fired.
    QCOMPARE(m_screen->log, (QStringList{"before", after}));
    QVERIFY(m_dialogs->shown.isEmpty());
}

void tst_LookupButton::cancelChangesNothing()
{
    m_code->setText(QStringLiteral("02"));
    TBtnPesquisa::setPickHook([&](TLookupDialog &list) {
        list.selectShownRow(3); // moved, then closed without a pick
        list.reject();
        return false;
    });
    QTest::mouseClick(m_button, Qt::LeftButton);
    QCOMPARE(m_screen->log, QStringList{"before"});
    // Moving to row 3 inside the list must not move the query, which still stands on its first
    // record.
    QCOMPARE(m_query->RecNo(), 0);
    QCOMPARE(m_code->text(), QStringLiteral("02"));
}

void tst_LookupButton::opensOnTheAssociatesCode_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("current");

    QTest::newRow("a code in the list") << "10" << 3;
    // A code that is not in the list, like an empty field, opens the list on its first row.
    QTest::newRow("an unknown code") << "77" << 0;
    QTest::newRow("an empty field") << "" << 0;
}

void tst_LookupButton::opensOnTheAssociatesCode()
{
    QFETCH(QString, code);
    QFETCH(int, current);

    m_code->setText(code);
    // Starts at -1, which no row has, so a hook that never ran cannot pass for an opening on row
    // 0.
    int opened = -1;
    TBtnPesquisa::setPickHook([&](TLookupDialog &list) {
        opened = list.currentShownRow();
        return false;
    });
    m_button->Pesquisar();
    QCOMPARE(opened, current);
}

void tst_LookupButton::focusGoesToTheAssociateAfterAPick_data()
{
    QTest::addColumn<bool>("associateEnabled");
    QTest::addColumn<bool>("pick");
    QTest::addColumn<bool>("codeFocused");

    QTest::newRow("pick") << true << true << true;
    // A disabled widget cannot take the focus, so after this pick it has to stay on the other
    // field.
    QTest::newRow("pick, field disabled") << false << true << false;
    QTest::newRow("cancel") << true << false << false;
}

void tst_LookupButton::focusGoesToTheAssociateAfterAPick()
{
    QFETCH(bool, associateEnabled);
    QFETCH(bool, pick);
    QFETCH(bool, codeFocused);

    m_window->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    // Puts the focus on a third widget first, so the result shows whether it moved. It must not
    // stay on the clicked button either.
    m_other->setFocus();
    QVERIFY(m_other->hasFocus());
    m_code->setEnabled(associateEnabled);
    TBtnPesquisa::setPickHook([&](TLookupDialog &list) {
        if (pick)
            list.pickRow(1);
        return pick;
    });
    QTest::mouseClick(m_button, Qt::LeftButton);
    QCOMPARE(m_code->hasFocus(), codeFocused);
    QCOMPARE(m_other->hasFocus(), !codeFocused);
}

void tst_LookupButton::modalListByKeyboard_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QStringList>("log");

    // The list opens on row 0, Down moves to row 1, and Enter picks it: record 1, code 02.
    QTest::newRow("Down Enter picks the second row")
        << QList<int>{Qt::Key_Down, Qt::Key_Return} << QStringList{"before", "after 1 02"};
    // Down comes first, so the current row has already changed when Escape closes the list; that
    // alone must not count as a pick.
    QTest::newRow("Escape cancels") << QList<int>{Qt::Key_Down, Qt::Key_Escape} << QStringList{"before"};
}

void tst_LookupButton::modalListByKeyboard()
{
    QFETCH(QList<int>, keys);
    QFETCH(QStringList, log);

    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // Stays empty if no lookup list is the active modal window when the timer fires, and then the
    // title check fails.
    QString title;
    // Runs inside the list's own modal loop, once it is up.
    QTimer::singleShot(0, this, [&] {
        auto *list = qobject_cast<TLookupDialog *>(QApplication::activeModalWidget());
        if (!list)
            return;
        title = list->windowTitle();
        // The keys go to the filter field, so the arrows, Enter and Escape must work on the list
        // while the user is typing there.
        for (int key : keys)
            QTest::keyClick(list->filterEdit(), Qt::Key(key));
    });
    QTimer guard; // a list the keys failed to close is closed, so the test fails instead of hanging
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, this, [] {
        if (QWidget *stuck = QApplication::activeModalWidget())
            stuck->close();
    });
    guard.start(5000);
    // No hook is set, so the real modal list runs and this call returns only once it is closed.
    // Both timers therefore have to be started before it.
    QTest::mouseClick(m_button, Qt::LeftButton);
    QCOMPARE(title, QStringLiteral("Empresa"));
    QCOMPARE(m_screen->log, log);
}

void tst_LookupButton::failureInBeforePesqIsShownAndStaysInside()
{
    m_screen->fail = true;
    // Returns true, so a list shown in spite of the failure would raise the count and also add an
    // "after" entry to the log.
    TBtnPesquisa::setPickHook([&](TLookupDialog &) { return ++m_listsShown, true; });
    QTest::mouseClick(m_button, Qt::LeftButton); // an escaping exception would end the test here
    QCOMPARE(m_listsShown, 0);
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown.at(0).type, TMsgDlgType::mtError);
    QCOMPARE(m_dialogs->shown.at(0).text, QStringLiteral("Falha ao abrir a lista."));
    QCOMPARE(m_screen->log, QStringList{"before"});
}

void tst_LookupButton::unknownEventIsNotBound()
{
    // The slot exists and fits another event, so the refusal is due to the event name alone.
    QVERIFY(!m_button->bindEvent("OnClick", m_screen.get(), "btpEmpresaAfterPesq"));
}

QTEST_MAIN(tst_LookupButton)
#include "tst_inhouse_lookupbutton.moc"
