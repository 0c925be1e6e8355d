// The lookup list over a real SQLite company database: columns, filter, opening on a code, keyboard.

#include "LookupSupport.h"
#include "RedfLayout.h"
#include "TLookupDialog.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QWindow>

using namespace LookupSupport;

namespace {

// Parameters for the qryEmpresa tests. With them the fixture yields five companies, 01, 02, 03, 10
// and 12, and the large database yields 1,000.
const QMap<QString, QString> kAllCompanies{{QStringLiteral("P_TEMPRESA"), QStringLiteral("T")}};

// Collects the first visible column of the rows that pass the filter. It goes through the dialog's
// own rowCount(), which also counts matches not fetched yet, so the result covers the whole query
// and not just the rows read so far. value(0) gives an empty string for a row without texts.
QStringList shownCodes(const TLookupDialog &list)
{
    QStringList codes;
    for (int row = 0; row < list.rowCount(); ++row)
        codes << list.rowTexts(row).value(0);
    return codes;
}

// Points the shared data module at a database of 1,000 companies for one test, and back afterwards.
class ManyCompanies
{
public:
    // The old pointer is saved in the initialiser list, before openDatabase() runs in the body, so
    // the destructor has the fixture's module to put back.
    explicit ManyCompanies(QTemporaryDir &dir) : m_previous(dtmDBGeral)
    {
        error = openDatabase(dir, m_dtm, {QStringLiteral("lookup_many.sql")});
    }
    // The module is destroyed first and the pointer restored last. Whatever the module's
    // destruction does to the global, the next test finds the fixture's module there.
    ~ManyCompanies()
    {
        m_dtm.reset();
        dtmDBGeral = m_previous;
    }
    // Empty when the database opened. A constructor has no return value, so each test checks this
    // right after building the object.
    QString error;

private:
    // Only borrowed: the test class owns that module through its own m_dtm. The large database's
    // module below belongs to this object.
    TdtmDBGeral *m_previous;
    std::unique_ptr<TdtmDBGeral> m_dtm;
};

} // namespace

// Qt Test runs initTestCase() once and cleanup() after each test function, and again after each
// row of a _data function. The small database is opened once and shared, so a test must not change
// its contents; each test declares its own query and dialog on it.
class tst_LookupDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void showsOnlyVisibleFieldsUnderTheirLabels_data();
    void showsOnlyVisibleFieldsUnderTheirLabels();
    void filterNarrowsAndWidens_data();
    void filterNarrowsAndWidens();
    void typedFilterNarrowsKeyByKey();
    void filterReadsRowsNotFetchedYet();
    void matchesFurtherDownArriveWhileIdle_data();
    void matchesFurtherDownArriveWhileIdle();
    void opensOnTheCodeInTheFirstVisibleColumn_data();
    void opensOnTheCodeInTheFirstVisibleColumn();
    void opensOnACodeFarDownShowingItFirst();
    void keyboardMovesPicksAndCancels_data();
    void keyboardMovesPicksAndCancels();
    void doubleClickPicksThatRow();
    void closedQueryListsNothing();
    void queryClosedUnderTheListEmptiesIt();

private:
    // Members are destroyed in reverse order, so the module goes before the temporary directories
    // are removed. m_manyDir is passed to each ManyCompanies in turn.
    QTemporaryDir m_dir;
    QTemporaryDir m_manyDir;
    std::unique_ptr<TdtmDBGeral> m_dtm;
};

void tst_LookupDialog::initTestCase()
{
    // A check that fails in here makes Qt Test skip the tests of the class, so none of them runs
    // without a database.
    QVERIFY(m_dir.isValid() && m_manyDir.isValid());
    const QString error = openDatabase(m_dir, m_dtm, {QStringLiteral("lookup_fixture.sql")});
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void tst_LookupDialog::cleanup()
{
    // Runs once the test's locals are gone, so a top-level widget still listed here was left
    // behind by that test.
    QCOMPARE(QApplication::topLevelWidgets().size(), 0);
}

void tst_LookupDialog::showsOnlyVisibleFieldsUnderTheirLabels_data()
{
    QTest::addColumn<QString>("queryName");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QStringList>("firstRow");
    QTest::addColumn<int>("rows");

    QTest::newRow("tax: collecting body hidden")
        << "qryImposto" << QStringList{"Código", "Sigla", "Nome"}
        << QStringList{"01", "ICMS", "Imposto sobre Circulação"} << 2;
    QTest::newRow("state registration: company and number hidden")
        << "qryInscrEstad" << QStringList{"Código"} << QStringList{"111"} << 2;
    // This field has no label of its own, so the header falls back to the column name.
    QTest::newRow("municipal registration: no label, headed by its column")
        << "qryInscrMunicip" << QStringList{"CDINSCMUNI"} << QStringList{"901"} << 1;
}

void tst_LookupDialog::showsOnlyVisibleFieldsUnderTheirLabels()
{
    QFETCH(QString, queryName);
    QFETCH(QStringList, headers);
    QFETCH(QStringList, firstRow);
    QFETCH(int, rows);

    // The query is declared before the dialog in each test, so the dialog, which works on it
    // through a pointer, is destroyed first.
    TADOIBQuery query;
    // Each query takes its own parameters, hence one branch per name. A new data row with another
    // name would fall through to the municipal registration branch and needs a branch of its own.
    if (queryName == QLatin1String("qryImposto")) {
        QVERIFY(RedfLayout::declareQuery(query, QStringLiteral("qryImposto")));
        reopen(query, {{QStringLiteral("P_TIMPOSTO"), QStringLiteral("T")}});
    } else if (queryName == QLatin1String("qryInscrEstad")) {
        QVERIFY(RedfLayout::declareQuery(query, QStringLiteral("qryInscrEstad")));
        reopen(query, {{QStringLiteral("P_EMPRESA"), QStringLiteral("01")},
                       {QStringLiteral("P_TINSCESTA"), QStringLiteral("T")}});
    } else {
        QVERIFY(RedfLayout::declareQuery(query, QStringLiteral("qryInscrMunicip")));
        reopen(query, {{QStringLiteral("P_EMPRESA"), QStringLiteral("01")},
                       {QStringLiteral("P_TINSCMUNI"), QStringLiteral("T")}});
    }
    TLookupDialog list(&query, QStringLiteral("Lista"));
    QCOMPARE(list.windowTitle(), QStringLiteral("Lista"));
    QCOMPARE(list.headers(), headers);
    // Counted on the model, so a hidden field must be missing from the model itself; hiding its
    // column in the view would not pass.
    QCOMPARE(list.view()->model()->columnCount(), headers.size());
    for (int column = 0; column < headers.size(); ++column)
        QCOMPARE(list.view()->model()->headerData(column, Qt::Horizontal).toString(), headers.at(column));
    QCOMPARE(list.rowTexts(0), firstRow);
    QCOMPARE(list.rowCount(), rows);
}

void tst_LookupDialog::filterNarrowsAndWidens_data()
{
    QTest::addColumn<QStringList>("filters"); // applied one after the other
    QTest::addColumn<QStringList>("codes");   // shown after the last one

    // Every code in the fixture, in the query's order. The comparisons check order as well as
    // content.
    const QStringList all{"01", "02", "03", "10", "12"};
    QTest::newRow("a name") << QStringList{"gama"} << QStringList{"03"};
    QTest::newRow("case ignored") << QStringList{"ALFA"} << QStringList{"01", "10"};
    QTest::newRow("accented capitals fold") << QStringList{"COMÉRCIO"} << QStringList{"01"};
    QTest::newRow("inside a word") << QStringList{"beto"} << QStringList{"10"};
    QTest::newRow("digits match codes") << QStringList{"2"} << QStringList{"02", "12"};
    // Each text contains the one before it, so the matching rows can only become fewer: 01 and 10
    // pass "alf", and just 10 passes "alfab".
    QTest::newRow("narrowing key by key") << QStringList{"a", "al", "alf", "alfab"} << QStringList{"10"};
    QTest::newRow("widening after narrowing") << QStringList{"alfab", "alfa"} << QStringList{"01", "10"};
    // The text grows at its start. Whatever contains "beta" also contains "eta", so this is a
    // narrowing although the new text does not begin with the old one.
    QTest::newRow("narrowing at the front") << QStringList{"eta", "beta"} << QStringList{"02"};
    // 03 does not pass "beta", so searching only the rows left by the first filter would find
    // nothing for "gama".
    QTest::newRow("replaced text looks at every row") << QStringList{"beta", "gama"} << QStringList{"03"};
    // "tra" is longer than "ta" but does not contain it, so row 12 may have been dropped by the
    // first filter. Comparing lengths alone would wrongly treat this as a narrowing.
    QTest::newRow("one more letter that is not a narrowing") << QStringList{"ta", "tra"} << QStringList{"12"};
    QTest::newRow("nothing matches") << QStringList{"zz"} << QStringList{};
    QTest::newRow("back from nothing") << QStringList{"zz", "z", ""} << all;
    QTest::newRow("cleared shows every row") << QStringList{"gama", ""} << all;
}

void tst_LookupDialog::filterNarrowsAndWidens()
{
    QFETCH(QStringList, filters);
    QFETCH(QStringList, codes);

    TADOIBQuery query;
    QVERIFY(RedfLayout::declareQuery(query, QStringLiteral("qryEmpresa")));
    reopen(query, kAllCompanies);
    TLookupDialog list(&query, QStringLiteral("Empresa"));
    // Only the state after the last filter is compared. The earlier ones are there to leave behind
    // a row set that the last one must narrow or discard.
    for (const QString &filter : filters)
        list.setFilterText(filter);
    QCOMPARE(shownCodes(list), codes);
    // The first row that passes is current, so Enter picks it.
    QCOMPARE(list.currentShownRow(), codes.isEmpty() ? -1 : 0);
}

void tst_LookupDialog::typedFilterNarrowsKeyByKey()
{
    TADOIBQuery query;
    QVERIFY(RedfLayout::declareQuery(query, QStringLiteral("qryEmpresa")));
    reopen(query, kAllCompanies);
    TLookupDialog list(&query, QStringLiteral("Empresa"));
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));

    QTest::keyClicks(list.filterEdit(), QStringLiteral("alfa"));
    QCOMPARE(shownCodes(list), (QStringList{"01", "10"}));
    QTest::keyClicks(list.filterEdit(), QStringLiteral("b"));
    QCOMPARE(shownCodes(list), QStringList{"10"});
    // Two deletions turn "alfab" into "alf", not back into "alfa". Company 01, dropped by the "b",
    // has to return.
    QTest::keyClick(list.filterEdit(), Qt::Key_Backspace);
    QTest::keyClick(list.filterEdit(), Qt::Key_Backspace);
    QCOMPARE(shownCodes(list), (QStringList{"01", "10"}));
}

void tst_LookupDialog::filterReadsRowsNotFetchedYet()
{
    // Declared before the query and the dialog so that it is destroyed after them; otherwise the
    // database would go while they still use it.
    ManyCompanies many(m_manyDir);
    QVERIFY2(many.error.isEmpty(), qPrintable(many.error));
    TADOIBQuery query;
    QVERIFY(RedfLayout::declareQuery(query, QStringLiteral("qryEmpresa")));
    reopen(query, kAllCompanies);
    TLookupDialog list(&query, QStringLiteral("Empresa"));
    // Lazy: the list has read only the first rows.
    QVERIFY(list.view()->model()->rowCount() < 1000);

    // The match is the 999th company, so finding it means reading past the rows fetched at the
    // start.
    list.setFilterText(QStringLiteral("numerada 999"));
    QCOMPARE(shownCodes(list), QStringList{"E0999"});
    // No events are processed between these two calls, so idle reading cannot complete the first
    // filter. The second one narrows a partly read result and must still cover the unread rows.
    list.setFilterText(QStringLiteral("numerada 9"));
    list.setFilterText(QStringLiteral("numerada 99"));
    QCOMPARE(list.rowCount(), 11); // 99, 990..999
    list.setFilterText(QString());
    QCOMPARE(list.rowCount(), 1000);
    // Rows count from 0, so index 999 is the thousandth company.
    QCOMPARE(list.rowTexts(999), (QStringList{"E1000", "Empresa numerada 1000"}));
}

void tst_LookupDialog::matchesFurtherDownArriveWhileIdle_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("currentAtOnce"); // among the rows read when the key is typed
    QTest::addColumn<int>("rows");          // once the rest have been read
    QTest::addColumn<int>("lastPicked");    // the query's row of the last one shown

    // Nothing among the first rows: the list itself reads on to fill its view.
    QTest::newRow("only far down") << "numerada 999" << -1 << 1 << 998;
    // A full view asks for no more: the rest are read while idle.
    QTest::newRow("every row") << "empresa" << 0 << 1000 << 999;
}

void tst_LookupDialog::matchesFurtherDownArriveWhileIdle()
{
    QFETCH(QString, typed);
    QFETCH(int, currentAtOnce);
    QFETCH(int, rows);
    QFETCH(int, lastPicked);

    ManyCompanies many(m_manyDir);
    QVERIFY2(many.error.isEmpty(), qPrintable(many.error));
    TADOIBQuery query;
    QVERIFY(RedfLayout::declareQuery(query, QStringLiteral("qryEmpresa")));
    reopen(query, kAllCompanies);
    TLookupDialog list(&query, QStringLiteral("Empresa"));
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));

    QTest::keyClicks(list.filterEdit(), typed);
    QCOMPARE(list.currentShownRow(), currentAtOnce);
    // Asks the model, not the dialog: list.rowCount() would fetch the remaining rows itself and
    // hide whether idle reading works. QTRY_COMPARE keeps processing events until the count is
    // reached or its timeout passes.
    QTRY_COMPARE(list.view()->model()->rowCount(), rows);
    // In the "only far down" case the current row was -1 after typing. The first match to arrive
    // must become current, so that Enter has something to pick.
    QCOMPARE(list.currentShownRow(), 0);
    // pickRow() takes a row as shown, while pickedSourceRow() gives the query's row. With
    // "numerada 999" shown row 0 is query row 998, company E0999.
    list.pickRow(rows - 1);
    QCOMPARE(list.pickedSourceRow(), lastPicked);
}

void tst_LookupDialog::opensOnTheCodeInTheFirstVisibleColumn_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("current");

    // 111 is row 0 and 112 is row 1.
    QTest::newRow("registration in the list") << "112" << 1;
    QTest::newRow("unknown registration: the first row") << "999" << 0;
    // The value exists in the data, but in a column that is not shown. Searching all fields would
    // land on its row instead of the first.
    QTest::newRow("a hidden column's value is no code") << "J-112" << 0;
}

void tst_LookupDialog::opensOnTheCodeInTheFirstVisibleColumn()
{
    QFETCH(QString, code);
    QFETCH(int, current);

    TADOIBQuery query;
    QVERIFY(RedfLayout::declareQuery(query, QStringLiteral("qryInscrEstad")));
    reopen(query, {{QStringLiteral("P_EMPRESA"), QStringLiteral("01")},
                   {QStringLiteral("P_TINSCESTA"), QStringLiteral("T")}});
    TLookupDialog list(&query, QStringLiteral("Inscrição Estadual"));
    list.selectCode(code);
    QCOMPARE(list.currentShownRow(), current);
    QCOMPARE(query.RecNo(), 0); // opening on a code does not move the query
}

void tst_LookupDialog::opensOnACodeFarDownShowingItFirst()
{
    ManyCompanies many(m_manyDir);
    QVERIFY2(many.error.isEmpty(), qPrintable(many.error));
    TADOIBQuery query;
    QVERIFY(RedfLayout::declareQuery(query, QStringLiteral("qryEmpresa")));
    reopen(query, kAllCompanies);
    TLookupDialog list(&query, QStringLiteral("Empresa"));
    // Selected before the dialog is shown, and far below the rows fetched at the start, so the
    // dialog has to read on until it finds the code. E0900 is the 900th company, row 899.
    list.selectCode(QStringLiteral("E0900"));
    QCOMPARE(list.currentShownRow(), 899);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    // rowAt(0) is the row at the top edge of the viewport. It means something only once the shown
    // view has been laid out, hence the wait before it.
    QCOMPARE(list.view()->rowAt(0), 899);
}

void tst_LookupDialog::keyboardMovesPicksAndCancels_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("inList"); // keys go to the list rather than the filter line
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("picked"); // source row, -1: none
    QTest::addColumn<int>("result");

    // The result column is declared int and Qt Test rejects a value of another type, so the enum
    // values are copied into ints.
    const int accepted = QDialog::Accepted;
    const int rejected = QDialog::Rejected;
    QTest::newRow("Enter picks the first row") << "" << false << QList<int>{Qt::Key_Return} << 0 << accepted;
    QTest::newRow("Down Enter picks the second row")
        << "" << false << QList<int>{Qt::Key_Down, Qt::Key_Return} << 1 << accepted;
    QTest::newRow("keypad Enter") << "" << false << QList<int>{Qt::Key_Down, Qt::Key_Enter} << 1 << accepted;
    QTest::newRow("Down Down Up") << "" << false
                                  << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Return} << 1
                                  << accepted;
    QTest::newRow("Up at the top stays")
        << "" << false << QList<int>{Qt::Key_Up, Qt::Key_Return} << 0 << accepted;
    // The fixture has five rows, so the last one is row 4, and a second PageDown must not go past
    // it.
    QTest::newRow("PageDown stops at the last row")
        << "" << false << QList<int>{Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_Return} << 4 << accepted;
    QTest::newRow("PageUp back to the first row")
        << "" << false << QList<int>{Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_Return} << 0 << accepted;
    // "alfa" leaves 01 and 10, which are rows 0 and 3 of the query. Down moves to the second shown
    // row, and the pick must report 3, not 1.
    QTest::newRow("filtered rows map back to the query's rows")
        << "alfa" << false << QList<int>{Qt::Key_Down, Qt::Key_Return} << 3 << accepted;
    QTest::newRow("Enter in the list")
        << "" << true << QList<int>{Qt::Key_Down, Qt::Key_Return} << 1 << accepted;
    // Down has already moved the current row to 1, yet cancelling must leave no pick behind.
    QTest::newRow("Escape cancels") << "" << false << QList<int>{Qt::Key_Down, Qt::Key_Escape} << -1
                                    << rejected;
    QTest::newRow("Escape in the list cancels") << "" << true << QList<int>{Qt::Key_Escape} << -1 << rejected;
}

void tst_LookupDialog::keyboardMovesPicksAndCancels()
{
    QFETCH(QString, typed);
    QFETCH(bool, inList);
    QFETCH(QList<int>, keys);
    QFETCH(int, picked);
    QFETCH(int, result);

    TADOIBQuery query;
    QVERIFY(RedfLayout::declareQuery(query, QStringLiteral("qryEmpresa")));
    reopen(query, kAllCompanies);
    TLookupDialog list(&query, QStringLiteral("Empresa"));
    // Shown with show() rather than exec(), which would block here; the test sends the keys itself
    // and then reads result().
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QTest::keyClicks(list.filterEdit(), typed);
    // The cast gives both branches a common type, since a table view pointer and a line edit
    // pointer do not convert to each other.
    QWidget *target = inList ? static_cast<QWidget *>(list.view()) : list.filterEdit();
    for (int key : keys)
        QTest::keyClick(target, Qt::Key(key));

    QCOMPARE(list.pickedSourceRow(), picked);
    QCOMPARE(list.result(), result);
    QVERIFY(!list.isVisible());
    QCOMPARE(query.RecNo(), 0); // the list never moves the query; the button does on a pick
}

void tst_LookupDialog::doubleClickPicksThatRow()
{
    TADOIBQuery query;
    QVERIFY(RedfLayout::declareQuery(query, QStringLiteral("qryEmpresa")));
    reopen(query, kAllCompanies);
    TLookupDialog list(&query, QStringLiteral("Empresa"));
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    // The cell lies in the second column, so a double click must pick its row from any visible
    // column, not just the one with the code.
    const QRect cell = list.view()->visualRect(list.view()->model()->index(2, 1));
    // Through the window, so the press and release before the double click arrive as a user makes them.
    const QPoint at = list.view()->viewport()->mapTo(&list, cell.center());
    // windowHandle() is null until the dialog has a native window, so this must come after show().
    QTest::mouseDClick(list.windowHandle(), Qt::LeftButton, {}, at);
    QCOMPARE(list.result(), int(QDialog::Accepted));
    QCOMPARE(list.pickedSourceRow(), 2);
}

void tst_LookupDialog::closedQueryListsNothing()
{
    TADOIBQuery query;
    // Declared but not opened: the headers come from the declaration, so they are there without
    // any data.
    QVERIFY(RedfLayout::declareQuery(query, QStringLiteral("qryEmpresa")));
    TLookupDialog list(&query, QStringLiteral("Empresa"));
    QCOMPARE(list.headers(), (QStringList{"Código", "Nome"}));
    QCOMPARE(list.rowCount(), 0);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QTest::keyClick(list.filterEdit(), Qt::Key_Return); // nothing to pick: the list stays open
    QVERIFY(list.isVisible());
    QCOMPARE(list.pickedSourceRow(), -1);
    list.setFilterText(QStringLiteral("a"));
    QCOMPARE(list.rowCount(), 0);
}

void tst_LookupDialog::queryClosedUnderTheListEmptiesIt()
{
    // The large database makes sure that many rows are still unread when the query closes.
    ManyCompanies many(m_manyDir);
    QVERIFY2(many.error.isEmpty(), qPrintable(many.error));
    TADOIBQuery query;
    QVERIFY(RedfLayout::declareQuery(query, QStringLiteral("qryEmpresa")));
    reopen(query, kAllCompanies);
    TLookupDialog list(&query, QStringLiteral("Empresa"));
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QTest::keyClicks(list.filterEdit(), QStringLiteral("9")); // rows still being read while idle
    query.Close();
    // Checked before any event is processed: the model must already report no rows when Close()
    // returns.
    QCOMPARE(list.view()->model()->rowCount(), 0);
    // Gives idle reading that was still pending a chance to run. It must neither fail on the
    // closed query nor bring rows back.
    QTest::qWait(20);
    QCOMPARE(list.rowCount(), 0);
    QTest::keyClick(list.filterEdit(), Qt::Key_Return);
    QCOMPARE(list.pickedSourceRow(), -1);
}

QTEST_MAIN(tst_LookupDialog)
#include "tst_inhouse_lookupdialog.moc"
