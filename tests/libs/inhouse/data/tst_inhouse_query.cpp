/*
 * Runs TADOIBQuery on SQLite and PostgreSQL with the same cases, and checks its rows, current
 * record, state signals and errors. initTestCase() creates and loads the databases; init() then
 * builds a fixture and a fresh TdtmDBGeral for the engine of the current row and opens it. The
 * tests hand a query no connection: it depends on the module published in the global dtmDBGeral,
 * so that must be open before Open(), and cleanup() destroys it again. Where row order is the
 * engine's own choice, the expected order comes from running the same SQL through the fixture.
 */
#include "EngineColumn.h"
#include "Exception.h"
#include "QueryFixture.h"
#include "RedfLayout.h"
#include "TADOIBQuery.h"
#include "TdtmDBGeral.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDriver>
#include <QSqlQueryModel>

#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <sqlite3.h>

#include <algorithm>
#include <functional>

namespace {

// Sets each parameter from the map: a null QVariant clears it, anything else is set as text.
void setParams(TADOIBQuery &query, const QVariantMap &params)
{
    // ParamByName() raises for a name the query does not declare, so a misspelt key in a test row
    // stops here instead of passing unnoticed.
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        if (it.value().isNull())
            query.ParamByName(it.key()).Clear();
        else
            query.ParamByName(it.key()).SetAsString(it.value().toString());
    }
}

// Every row, each as its fields' texts joined by "|" (NULL for a null column), read through the fields
// while moving the current row.
QStringList rowsOf(TADOIBQuery &query)
{
    QStringList rows;
    // RecordCount() is asked again on each pass. SetRecNo() makes the row current, and the fields
    // then read from it; the last row stays current when the function returns.
    for (int row = 0; row < query.RecordCount(); ++row) {
        query.SetRecNo(row);
        QStringList texts;
        for (const TADOIBStringField *field : query.Fields())
            texts.append(field->IsNull() ? QStringLiteral("NULL") : field->AsString());
        rows.append(texts.join(u'|'));
    }
    return rows;
}

// The message of the EDatabaseError that call raises; a null string when it raises none.
QString databaseError(const std::function<void()> &call)
{
    try {
        call();
    } catch (const EDatabaseError &e) {
        return e.Message();
    }
    return QString();
}

// The query's own SQL with each named parameter written in as a literal, for the engine to run bare.
QString withLiterals(const TADOIBQuery &query, const QList<QPair<QString, QString>> &literals)
{
    QString sql = query.SQL.join(u'\n');
    // The colon keeps names apart: ":P_INSCMUNI" does not occur inside ":P_TINSCMUNI". A name that
    // begins another one would still be replaced inside it, so such a pair must list the longer
    // name first.
    for (const auto &[name, literal] : literals)
        sql.replace(u':' + name, literal);
    return sql;
}

// An invalid QVariant stands for a cleared parameter: isNull() is true for it, which sends
// setParams() to Clear().
QVariant cleared()
{
    return QVariant();
}

} // namespace

// The same cases on each engine, one row of the engine column each.
class tst_TADOIBQuery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data();
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void screenQueriesYieldTheirRows_data();
    void screenQueriesYieldTheirRows();
    void listAllParameterOnlyMatchesTextT_data();
    void listAllParameterOnlyMatchesTextT();
    void municipalRowsComeInTheDatabaseOrder();
    void stateFollowsOpenMoveAndClose();
    void fieldsReadTheCurrentRowAsText();
    void locateMakesTheFirstMatchCurrent_data();
    void locateMakesTheFirstMatchCurrent();
    void openFetchesRowsLazily();
    void openReadsNoFurtherThanTheFirstRow();
    void openFailuresRaiseDatabaseError_data();
    void openFailuresRaiseDatabaseError();
    void openWithoutConnectedDataModuleRaises();
    void closingTheDataModuleClosesItsQueries();
    void dataModuleRefusesBadSettings();
    void sqliteDataModuleIsReadOnly();

private:
    // Members are destroyed in reverse order, so the module goes first, then the fixture, then
    // m_engines.
    EngineColumn m_engines{QStringLiteral("tst_query")};
    std::unique_ptr<QueryFixture> m_fixture;
    std::unique_ptr<TdtmDBGeral> m_dm;
};

void tst_TADOIBQuery::initTestCase_data()
{
    // Rows added in this slot are global data: Qt Test runs every test function once for each of
    // them, multiplied by the function's own data rows.
    PgCluster::addEngineRows();
}

void tst_TADOIBQuery::initTestCase()
{
    const QString error = m_engines.create(QueryFixture::load);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void tst_TADOIBQuery::cleanupTestCase()
{
    m_dm.reset();
}

void tst_TADOIBQuery::init()
{
    EngineDatabase *db = nullptr;
    REDF_SELECT_ENGINE(m_engines, db);
    m_fixture = std::make_unique<QueryFixture>(*db);
    m_dm = std::make_unique<TdtmDBGeral>();
    // Constructing the module must itself set the global that queries depend on.
    QCOMPARE(dtmDBGeral, m_dm.get());
    const QString error = m_fixture->openDataModule(*m_dm);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void tst_TADOIBQuery::cleanup()
{
    m_dm.reset();
    // Checked after every test, including the one where a second module existed for a while: once
    // the last module is destroyed the global must be null, not pointing at a dead object.
    QCOMPARE(dtmDBGeral, nullptr);
}

void tst_TADOIBQuery::screenQueriesYieldTheirRows_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariantMap>("params");
    QTest::addColumn<QStringList>("rows");

    const QStringList allTaxes = {"01|ICMS|Imposto sobre Circulação|E", "02|TAXA|NULL|NULL",
                                  "03|IRPJ|Imposto de Renda|F", "05|ISS|Imposto sobre Serviços|M"};
    QTest::newRow("taxes: all, in code order")
        << "qryImposto" << QVariantMap{{"P_IMPOSTO", cleared()}, {"P_TIMPOSTO", "T"}} << allTaxes;
    // With "T" in P_TIMPOSTO the code is not looked at: 99 matches no tax, yet the four rows come
    // back.
    QTest::newRow("taxes: all, code ignored")
        << "qryImposto" << QVariantMap{{"P_IMPOSTO", "99"}, {"P_TIMPOSTO", "T"}} << allTaxes;
    QTest::newRow("taxes: one") << "qryImposto" << QVariantMap{{"P_IMPOSTO", "05"}, {"P_TIMPOSTO", cleared()}}
                                << QStringList{"05|ISS|Imposto sobre Serviços|M"};
    QTest::newRow("taxes: one with null columns")
        << "qryImposto" << QVariantMap{{"P_IMPOSTO", "02"}, {"P_TIMPOSTO", cleared()}}
        << QStringList{"02|TAXA|NULL|NULL"};
    QTest::newRow("taxes: absent code")
        << "qryImposto" << QVariantMap{{"P_IMPOSTO", "99"}, {"P_TIMPOSTO", cleared()}} << QStringList();
    // Codes are compared as text, so "5" does not match the stored "05"; padding it is up to the
    // caller.
    QTest::newRow("taxes: unadjusted code finds nothing")
        << "qryImposto" << QVariantMap{{"P_IMPOSTO", "5"}, {"P_TIMPOSTO", cleared()}} << QStringList();

    QTest::newRow("companies: all, in code order")
        << "qryEmpresa" << QVariantMap{{"P_EMPRESA", cleared()}, {"P_TEMPRESA", "T"}}
        << QStringList{"01|Alfa Comércio Ltda  ", "02|Beta Serviços S.A.", "10|Muitas Inscrições"};
    QTest::newRow("companies: one") << "qryEmpresa"
                                    << QVariantMap{{"P_EMPRESA", "02"}, {"P_TEMPRESA", cleared()}}
                                    << QStringList{"02|Beta Serviços S.A."};
    QTest::newRow("companies: absent code")
        << "qryEmpresa" << QVariantMap{{"P_EMPRESA", "03"}, {"P_TEMPRESA", cleared()}} << QStringList();

    QTest::newRow("state registrations: all of the company, in code order")
        << "qryInscrEstad"
        << QVariantMap{{"P_EMPRESA", "01"}, {"P_INSCESTA", cleared()}, {"P_TINSCESTA", "T"}}
        << QStringList{"01|100200300|J-1", "01|300200100|J-3"};
    QTest::newRow("state registrations: one")
        << "qryInscrEstad"
        << QVariantMap{{"P_EMPRESA", "01"}, {"P_INSCESTA", "300200100"}, {"P_TINSCESTA", cleared()}}
        << QStringList{"01|300200100|J-3"};
    // 555 exists but belongs to company 02, so both the company and the registration must match.
    QTest::newRow("state registrations: another company's")
        << "qryInscrEstad"
        << QVariantMap{{"P_EMPRESA", "01"}, {"P_INSCESTA", "555"}, {"P_TINSCESTA", cleared()}}
        << QStringList();
    QTest::newRow("state registrations: all of a company, null column")
        << "qryInscrEstad"
        << QVariantMap{{"P_EMPRESA", "02"}, {"P_INSCESTA", cleared()}, {"P_TINSCESTA", "T"}}
        << QStringList{"02|555|NULL"};
    // The list-all parameter widens the choice of registration, not of company: a null company
    // equals nothing in SQL, so no row comes back even with "T".
    QTest::newRow("state registrations: no company")
        << "qryInscrEstad"
        << QVariantMap{{"P_EMPRESA", cleared()}, {"P_INSCESTA", "555"}, {"P_TINSCESTA", "T"}}
        << QStringList();

    QTest::newRow("municipal registrations: one")
        << "qryInscrMunicip"
        << QVariantMap{{"P_EMPRESA", "01"}, {"P_INSCMUNI", "M-2"}, {"P_TINSCMUNI", cleared()}}
        << QStringList{"M-2"};
    QTest::newRow("municipal registrations: all of a company")
        << "qryInscrMunicip"
        << QVariantMap{{"P_EMPRESA", "02"}, {"P_INSCMUNI", cleared()}, {"P_TINSCMUNI", "T"}}
        << QStringList{"M-9"};
    QTest::newRow("municipal registrations: another company's")
        << "qryInscrMunicip"
        << QVariantMap{{"P_EMPRESA", "01"}, {"P_INSCMUNI", "M-9"}, {"P_TINSCMUNI", cleared()}}
        << QStringList();
    QTest::newRow("municipal registrations: company without any")
        << "qryInscrMunicip"
        << QVariantMap{{"P_EMPRESA", "03"}, {"P_INSCMUNI", cleared()}, {"P_TINSCMUNI", "T"}} << QStringList();
}

void tst_TADOIBQuery::screenQueriesYieldTheirRows()
{
    QFETCH(QString, name);
    QFETCH(QVariantMap, params);
    QFETCH(QStringList, rows);

    const auto query = RedfLayout::makeQuery(name);
    setParams(*query, params);
    query->Open();
    QCOMPARE(query->Query()->query().lastQuery(), query->SQL.join(u'\n')); // the lines as declared
    // These checks come before rowsOf(), which moves the current row: after it RecNo() would be 3
    // for the four taxes, not 0.
    QCOMPARE(query->IsEmpty(), rows.isEmpty());
    QCOMPARE(query->RecNo(), rows.isEmpty() ? -1 : 0);
    QCOMPARE(rowsOf(*query), rows);
}

void tst_TADOIBQuery::listAllParameterOnlyMatchesTextT_data()
{
    QTest::addColumn<QVariant>("code");
    QTest::addColumn<QVariant>("all");
    QTest::addColumn<bool>("asVariant"); // set through SetValue rather than SetAsString / Clear
    QTest::addColumn<int>("rows");

    // The row count tells what the second parameter did: 1 means that just code 01 matched, 4 that
    // the whole table was listed, 0 that a null code matched nothing.
    QTest::newRow("cleared") << QVariant("01") << cleared() << false << 1;
    QTest::newRow("null variant") << QVariant("01") << cleared() << true << 1;
    QTest::newRow("text T") << QVariant("01") << QVariant("T") << false << 4;
    QTest::newRow("variant T") << QVariant("01") << QVariant("T") << true << 4;
    // Neither case folding nor blank trimming may happen on the way to the engine: "t" and "T "
    // must not list everything.
    QTest::newRow("lower-case t") << QVariant("01") << QVariant("t") << false << 1;
    QTest::newRow("T with a blank") << QVariant("01") << QVariant("T ") << false << 1;
    QTest::newRow("empty text") << QVariant("01") << QVariant("") << false << 1;
    QTest::newRow("both cleared") << cleared() << cleared() << false << 0;
    QTest::newRow("both null variants") << cleared() << cleared() << true << 0;
}

void tst_TADOIBQuery::listAllParameterOnlyMatchesTextT()
{
    QFETCH(QVariant, code);
    QFETCH(QVariant, all);
    QFETCH(bool, asVariant);
    QFETCH(int, rows);

    const auto query = RedfLayout::makeQuery(QStringLiteral("qryImposto"));
    // Other tests ask for P_IMPOSTO in upper case, so the lookup must disregard case.
    TParam &codeParam = query->ParamByName(QStringLiteral("p_imposto"));
    TParam &allParam = query->ParamByName(QStringLiteral("P_TIMPOSTO"));
    for (auto [param, value] : {std::pair{&codeParam, code}, std::pair{&allParam, all}}) {
        if (asVariant)
            param->SetValue(value);
        else if (value.isNull())
            param->Clear();
        else
            param->SetAsString(value.toString());
        // Cleared means a null of the parameter's declared type (text), not an untyped value.
        QCOMPARE(param->IsNull(), value.isNull());
        QCOMPARE(param->Value().metaType(), QMetaType::fromType<QString>());
    }
    query->Open();
    QCOMPARE(query->RecordCount(), rows);
}

void tst_TADOIBQuery::municipalRowsComeInTheDatabaseOrder()
{
    const auto query = RedfLayout::makeQuery(QStringLiteral("qryInscrMunicip"));
    setParams(*query, {{"P_EMPRESA", "01"}, {"P_INSCMUNI", cleared()}, {"P_TINSCMUNI", "T"}});
    query->Open();
    const QStringList rows = rowsOf(*query);
    // The fixture runs the same SQL with literals, so the engine's own order is the expected one;
    // this test relies on no order by code.
    const QStringList engineOrder = m_fixture->column(
        withLiterals(*query, {{"P_EMPRESA", "'01'"}, {"P_INSCMUNI", "NULL"}, {"P_TINSCMUNI", "'T'"}}));
    QCOMPARE(rows, engineOrder);
    // Two results could agree and both be wrong, so the content is also compared with the known
    // codes, sorted because their order is not fixed.
    QStringList sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(sorted, (QStringList{"M-1", "M-2", "M-3"}));
}

void tst_TADOIBQuery::stateFollowsOpenMoveAndClose()
{
    const auto query = RedfLayout::makeQuery(QStringLiteral("qryImposto"));
    // The field is fetched once while the query is closed and used through opening, moving and
    // closing: its address must stay valid and its text follow the current row.
    TADOIBStringField *code = query->FieldByName(QStringLiteral("CDIMPOSTO"));
    QVERIFY(code);
    QSignalSpy changes(query.get(), &TADOIBQuery::stateChanged);

    QVERIFY(!query->Active());
    QVERIFY(query->IsEmpty());
    QCOMPARE(query->RecNo(), -1);
    QCOMPARE(query->Query(), nullptr);
    QCOMPARE(code->AsString(), QString());

    setParams(*query, {{"P_IMPOSTO", cleared()}, {"P_TIMPOSTO", "T"}});
    query->Open();
    QCOMPARE(changes.size(), 1);
    QVERIFY(query->Active());
    QVERIFY(!query->IsEmpty());
    QCOMPARE(query->RecNo(), 0);
    QCOMPARE(code->AsString(), QStringLiteral("01"));

    query->SetRecNo(2);
    QCOMPARE(changes.size(), 2);
    QCOMPARE(code->AsString(), QStringLiteral("03"));
    // Moving to the row that is already current must not signal again.
    query->SetRecNo(2);
    QCOMPARE(changes.size(), 2);
    // Four rows give valid numbers 0 to 3, so 4 is the first one past the end. A refused move
    // leaves the current row at 2.
    QVERIFY(!databaseError([&] { query->SetRecNo(4); }).isNull());
    QVERIFY(!databaseError([&] { query->SetRecNo(-1); }).isNull());
    QCOMPARE(query->RecNo(), 2);

    // Reopening on no row: open, but empty, with no current row.
    setParams(*query, {{"P_IMPOSTO", "99"}, {"P_TIMPOSTO", cleared()}});
    query->Open();
    QVERIFY(query->Active());
    QVERIFY(query->IsEmpty());
    QCOMPARE(query->RecNo(), -1);
    QCOMPARE(code->AsString(), QString());

    // How many signals a reopening sends is left open, so the count is taken afresh here and
    // Close() must add exactly one.
    const qsizetype before = changes.size();
    query->Close();
    QCOMPARE(changes.size(), before + 1);
    QVERIFY(!query->Active());
    QCOMPARE(query->Query(), nullptr);
    query->Close();
    QCOMPARE(changes.size(), before + 1);
}

void tst_TADOIBQuery::fieldsReadTheCurrentRowAsText()
{
    const auto taxes = RedfLayout::makeQuery(QStringLiteral("qryImposto"));
    TADOIBStringField *name = taxes->FieldByName(QStringLiteral("nmimposto"));
    QVERIFY(name);
    QCOMPARE(name->objectName(), QStringLiteral("qryImpostoNMIMPOSTO"));
    QCOMPARE(name->displayName(), QStringLiteral("Nome"));
    // A field without a label of its own shows its column name.
    QCOMPARE(taxes->FieldByName(QStringLiteral("IDORGARRECAD"))->displayName(),
             QStringLiteral("IDORGARRECAD"));
    QCOMPARE(taxes->FieldByName(QStringLiteral("NOSUCH")), nullptr);

    setParams(*taxes, {{"P_IMPOSTO", "02"}, {"P_TIMPOSTO", cleared()}});
    taxes->Open();
    QVERIFY(name->IsNull());
    QCOMPARE(name->AsString(), QString());
    QCOMPARE(taxes->FieldByName(QStringLiteral("SGIMPOSTO"))->AsString(), QStringLiteral("TAXA"));
    QCOMPARE(taxes->valueAt(0, QStringLiteral("cdimposto")).toString(), QStringLiteral("02"));
    // The result holds the single row 0; asking for row 1 gives a null value and does not raise,
    // unlike SetRecNo().
    QVERIFY(taxes->valueAt(1, QStringLiteral("CDIMPOSTO")).isNull());

    // Trailing blanks of a stored text are part of it.
    const auto companies = RedfLayout::makeQuery(QStringLiteral("qryEmpresa"));
    setParams(*companies, {{"P_EMPRESA", "01"}, {"P_TEMPRESA", cleared()}});
    companies->Open();
    QCOMPARE(companies->FieldByName(QStringLiteral("NMEMPRESA"))->AsString(),
             QStringLiteral("Alfa Comércio Ltda  "));

    // A field naming a column the SQL does not select is a fault, never an empty text.
    TADOIBStringField *stray =
        companies->AddField(QStringLiteral("qryEmpresaNMFANTASIA"), QStringLiteral("NMFANTASIA"));
    // AddField() accepts the column; the raise comes when the text is read with a row current, and
    // it must name the column.
    const QString error = databaseError([stray] { stray->AsString(); });
    QVERIFY2(error.contains(QStringLiteral("NMFANTASIA")), qPrintable(error));
}

void tst_TADOIBQuery::locateMakesTheFirstMatchCurrent_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("recNo"); // -1: not found, the current row stays

    QTest::newRow("first row") << "CDIMPOSTO"
                               << "01" << 0;
    QTest::newRow("middle row") << "CDIMPOSTO"
                                << "03" << 2;
    QTest::newRow("last row") << "CDIMPOSTO"
                              << "05" << 3;
    QTest::newRow("field name in lower case") << "cdimposto"
                                              << "05" << 3;
    QTest::newRow("by another column") << "SGIMPOSTO"
                                       << "IRPJ" << 2;
    QTest::newRow("unadjusted code") << "CDIMPOSTO"
                                     << "5" << -1;
    QTest::newRow("absent code") << "CDIMPOSTO"
                                 << "99" << -1;
    // Tax 02 has a null name. AsString() gives an empty text for it, so Locate() must tell a null
    // apart and not just compare texts.
    QTest::newRow("empty text does not match a null") << "NMIMPOSTO"
                                                      << "" << -1;
}

void tst_TADOIBQuery::locateMakesTheFirstMatchCurrent()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(int, recNo);

    const auto query = RedfLayout::makeQuery(QStringLiteral("qryImposto"));
    QVERIFY(!query->Locate(field, text)); // closed
    setParams(*query, {{"P_IMPOSTO", cleared()}, {"P_TIMPOSTO", "T"}});
    query->Open();
    // Starting on row 1 tells the outcomes apart: finding "01" needs a search from the first row
    // rather than onward from the current one, and a failed search must leave 1, not fall back to
    // 0.
    query->SetRecNo(1);
    QCOMPARE(query->Locate(field, text), recNo >= 0);
    QCOMPARE(query->RecNo(), recNo >= 0 ? recNo : 1);
    if (recNo >= 0)
        QCOMPARE(query->FieldByName(field)->AsString(), text);
}

void tst_TADOIBQuery::openFetchesRowsLazily()
{
    const auto query = RedfLayout::makeQuery(QStringLiteral("qryInscrMunicip"));
    setParams(*query, {{"P_EMPRESA", "10"}, {"P_INSCMUNI", cleared()}, {"P_TINSCMUNI", "T"}});
    query->Open();
    QVERIFY(!query->IsEmpty());
    QCOMPARE(query->RecNo(), 0);
    // SQLite's driver does not report the size of a result, while PostgreSQL's does; with a known
    // size the model has no batches to check.
    if (!m_dm->database().driver()->hasFeature(QSqlDriver::QuerySize)) {
        // Without a known size the model reads a batch at a time: Open must not have read them all.
        QVERIFY(query->Query()->canFetchMore());
        QVERIFY(query->Query()->rowCount() < QueryFixture::BulkRows);
    }
    const QStringList order = m_fixture->column(
        withLiterals(*query, {{"P_EMPRESA", "'10'"}, {"P_INSCMUNI", "NULL"}, {"P_TINSCMUNI", "'T'"}}));
    QCOMPARE(order.size(), QueryFixture::BulkRows);
    // On SQLite the last row lies beyond the first batch, so Locate() has to fetch onward until it
    // reaches it.
    QVERIFY(query->Locate(QStringLiteral("CDINSCMUNI"), order.last()));
    QCOMPARE(query->RecNo(), QueryFixture::BulkRows - 1);
    QCOMPARE(query->FieldByName(QStringLiteral("CDINSCMUNI"))->AsString(), order.last());
    QCOMPARE(query->RecordCount(), QueryFixture::BulkRows);
    QCOMPARE(query->valueAt(QueryFixture::BulkRows - 1, QStringLiteral("CDINSCMUNI")).toString(),
             order.last());
    QVERIFY(!query->valueAt(QueryFixture::BulkRows, QStringLiteral("CDINSCMUNI")).isValid());
}

// A check must stop at the row it looks for: the engine's work is counted by a function in the WHERE
// clause, which SQLite calls once per row it scans (the OR keeps it from using the key, as in the
// screen's own queries). Only a list reads on.
void tst_TADOIBQuery::openReadsNoFurtherThanTheFirstRow()
{
    if (m_fixture->engine() != Engine::SQLite)
        QSKIP("counts the rows SQLite scans");
    // handle() wraps the driver's raw pointer in a QVariant. The type name is checked before the
    // cast below, which would otherwise read memory as the wrong type.
    const QVariant handle = m_dm->database().driver()->handle();
    QVERIFY(handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0);
    sqlite3 *db = *static_cast<sqlite3 *const *>(handle.constData());
    // SQLite keeps this address until the connection closes in cleanup(), after the function has
    // returned, so no statement may call counted() past the end of this test.
    int scanned = 0;
    // Captures nothing, so that it converts to the plain function pointer SQLite takes; the
    // counter travels as user data instead.
    const auto counted = [](sqlite3_context *context, int, sqlite3_value **argv) {
        ++*static_cast<int *>(sqlite3_user_data(context));
        // The argument is passed back unchanged, so the comparison gives the same result as
        // without the count.
        sqlite3_result_value(context, argv[0]);
    };
    QCOMPARE(sqlite3_create_function_v2(db, "counted", 1, SQLITE_UTF8, &scanned, counted, nullptr, nullptr,
                                        nullptr),
             SQLITE_OK);

    TADOIBQuery query;
    query.SQL = QStringList{"SELECT CDINSCMUNI FROM INSCRMUNICIP WHERE CDEMPRESA = '10' AND",
                            "(counted(CDINSCMUNI) = :P_INSCMUNI OR :P_TINSCMUNI = 'T')"};
    query.AddParam(QStringLiteral("P_INSCMUNI")).SetAsString(QStringLiteral("B0002"));
    query.AddParam(QStringLiteral("P_TINSCMUNI")).Clear();
    TADOIBStringField *field = query.AddField(QStringLiteral("qryCdInscMuni"), QStringLiteral("CDINSCMUNI"));
    query.Open();
    QVERIFY(!query.IsEmpty());
    QCOMPARE(field->AsString(), QStringLiteral("B0002"));
    // Ten is a loose limit: B0002 is met early in the scan, while a check that read on would count
    // at least BulkRows.
    QVERIFY2(scanned < 10, qPrintable(QStringLiteral("%1 rows scanned for one").arg(scanned)));

    // A list of the same query reads every row, and still finds the one.
    QCOMPARE(query.RecordCount(), 1);
    QCOMPARE(query.Query()->rowCount(), 1);
    // RecordCount() made the scan run to its end, and to find one match the engine had to test
    // every registration of company 10.
    QVERIFY(scanned >= QueryFixture::BulkRows);
}

void tst_TADOIBQuery::openFailuresRaiseDatabaseError_data()
{
    QTest::addColumn<QStringList>("sql");
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<QStringList>("fragments"); // the message holds each, without regard to case
    // and the engine's own words for a missing table (the table is made once for both engines)
    QTest::addColumn<bool>("missingTable");

    QTest::newRow("table that does not exist")
        << QStringList{"SELECT CDIMPOSTO", "FROM NOSUCHTABLE"} << QStringList()
        << QStringList{"qryFalha", "nosuchtable"} << true;
    QTest::newRow("column that does not exist")
        << QStringList{"SELECT NOSUCHCOLUMN", "FROM IMPOSTO"} << QStringList()
        << QStringList{"qryFalha", "nosuchcolumn"} << false;
    QTest::newRow("syntax error") << QStringList{"SELEC CDIMPOSTO FROM IMPOSTO"} << QStringList()
                                  << QStringList{"qryFalha", "syntax error"} << false;
    // The declared P_IMPOSTO gets a value while the SQL asks for P_OUTRO; Open() must raise and
    // name the parameter left without one.
    QTest::newRow("undeclared parameter")
        << QStringList{"SELECT CDIMPOSTO FROM IMPOSTO", "WHERE CDIMPOSTO = :P_OUTRO"}
        << QStringList{"P_IMPOSTO"} << QStringList{"qryFalha", "P_OUTRO"} << false;
}

void tst_TADOIBQuery::openFailuresRaiseDatabaseError()
{
    QFETCH(QStringList, sql);
    QFETCH(QStringList, params);
    QFETCH(QStringList, fragments);
    QFETCH(bool, missingTable);
    if (missingTable)
        fragments << m_fixture->missingTableText();

    // Open on a query that holds rows, so a failure that left the old result would show.
    const auto query = RedfLayout::makeQuery(QStringLiteral("qryImposto"));
    // The message is expected to name the query by its object name, so a distinct one is set here.
    query->setObjectName(QStringLiteral("qryFalha"));
    setParams(*query, {{"P_IMPOSTO", cleared()}, {"P_TIMPOSTO", "T"}});
    query->Open();
    QVERIFY(!query->IsEmpty());

    query->SQL = sql;
    for (const QString &param : params)
        query->ParamByName(param).SetAsString(QStringLiteral("01"));
    const QString error = databaseError([&] { query->Open(); });
    QVERIFY2(!error.isNull(), "Open did not raise");
    for (const QString &fragment : fragments)
        QVERIFY2(error.contains(fragment, Qt::CaseInsensitive), qPrintable(error));
    // A failed Open() leaves the query closed, with the former rows gone, instead of showing stale
    // data under the new SQL.
    QVERIFY(!query->Active());
    QVERIFY(query->IsEmpty());
    QCOMPARE(query->RecNo(), -1);
}

void tst_TADOIBQuery::openWithoutConnectedDataModuleRaises()
{
    const auto query = RedfLayout::makeQuery(QStringLiteral("qryEmpresa"));
    setParams(*query, {{"P_EMPRESA", "01"}, {"P_TEMPRESA", cleared()}});

    // Two ways to have no connection are tried: a module that is closed, then no module at all.
    // Both must raise the same complaint, so Open() has to allow for a null dtmDBGeral.
    m_dm->close();
    QVERIFY(!m_dm->isOpen());
    QString error = databaseError([&] { query->Open(); });
    QVERIFY2(error.contains(QStringLiteral("não conectado")), qPrintable(error));

    m_dm.reset();
    QCOMPARE(dtmDBGeral, nullptr);
    error = databaseError([&] { query->Open(); });
    QVERIFY2(error.contains(QStringLiteral("não conectado")), qPrintable(error));
    QVERIFY(!query->Active());

    const QString unknown = databaseError([&] { query->ParamByName(QStringLiteral("P_NADA")); });
    QVERIFY2(unknown.contains(QStringLiteral("P_NADA")), qPrintable(unknown));
}

void tst_TADOIBQuery::closingTheDataModuleClosesItsQueries()
{
    const auto query = RedfLayout::makeQuery(QStringLiteral("qryEmpresa"));
    setParams(*query, {{"P_EMPRESA", cleared()}, {"P_TEMPRESA", "T"}});
    query->Open();
    // Made after Open(), so the one signal counted below comes from closing the module.
    QSignalSpy changes(query.get(), &TADOIBQuery::stateChanged);

    m_dm->close();
    QVERIFY(!query->Active());
    QCOMPARE(changes.size(), 1);

    // Reopened on the module opened again; destroying the module closes the query too.
    QCOMPARE(m_fixture->openDataModule(*m_dm), QString());
    query->Open();
    QCOMPARE(query->RecordCount(), 3);
    // The query outlives the module here and must not keep a result from a connection that is
    // gone; cleanup() then finds m_dm already empty.
    m_dm.reset();
    QVERIFY(!query->Active());
}

void tst_TADOIBQuery::dataModuleRefusesBadSettings()
{
    // Takes over the global while m_dm is still alive; both are gone by the end of cleanup().
    TdtmDBGeral other;
    QCOMPARE(dtmDBGeral, &other);
    TDatabaseSettings settings = m_fixture->settings();
    QString error;
    if (m_fixture->engine() == Engine::SQLite) {
        settings.name += QStringLiteral(".absent");
        error = databaseError([&] { other.open(settings); });
        QCOMPARE(error, QStringLiteral("Banco de dados não encontrado: %1.").arg(settings.name));
        // SQLite by default creates a missing file when it opens one, so the refusal must come
        // without leaving an empty database behind.
        QVERIFY(!QFile::exists(settings.name));
    } else {
        settings.password = QStringLiteral("senha-errada-123");
        error = databaseError([&] { other.open(settings); });
        QVERIFY2(error.startsWith(QStringLiteral("Não foi possível conectar ao banco de dados")),
                 qPrintable(error));
        // An error message can end up on a screen or in a log, so the password must not be in it.
        QVERIFY(!error.contains(settings.password));
    }
    QVERIFY(!other.isOpen());

    // Starts again from good settings, so the driver name is the sole reason left for refusal.
    settings = m_fixture->settings();
    settings.driver = QStringLiteral("QMYSQL");
    error = databaseError([&] { other.open(settings); });
    QVERIFY2(error.contains(QStringLiteral("QMYSQL")), qPrintable(error));

    // Each module has its own connection: the second one opening and closing leaves the first alone.
    QCOMPARE(m_fixture->openDataModule(other), QString());
    other.close();
    QVERIFY(m_dm->isOpen());
    // isOpen() alone might report a stale state; running a query shows that the first connection
    // still works.
    QVERIFY(QSqlQuery(m_dm->database()).exec(QStringLiteral("SELECT CDEMPRESA FROM EMPRESA")));
}

void tst_TADOIBQuery::sqliteDataModuleIsReadOnly()
{
    if (m_fixture->engine() != Engine::SQLite)
        QSKIP("on PostgreSQL the role's rights decide");
    QSqlQuery insert(m_dm->database());
    // Code 99 is not among the loaded companies, so a duplicate key cannot be what makes the
    // insert fail.
    QVERIFY(!insert.exec(QStringLiteral("INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA) VALUES ('99', 'X')")));
    QVERIFY2(insert.lastError().text().contains(QStringLiteral("readonly"), Qt::CaseInsensitive),
             qPrintable(insert.lastError().text()));
}

QTEST_GUILESS_MAIN(tst_TADOIBQuery)

#include "tst_inhouse_query.moc"
