// Lookup lists over large company databases: how long the query takes to open, the list to show its
// first rows, one filter key to answer, and the one-row lookup that a field check runs.
//
//   bench_lookup [runs]      (default 7; the medians are printed)
//
// With REDF_PG_HOST, REDF_PG_PORT, REDF_PG_USER, REDF_PG_DB and REDF_PG_PASSWORDFILE set, the check is
// also measured on that PostgreSQL cluster, in a schema of its own that is dropped afterwards.

#include "PgCluster.h"
#include "RedfLayout.h"
#include "SqlScript.h"
#include "TADOIBQuery.h"
#include "TLookupDialog.h"
#include "TdtmDBGeral.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace {

// Three lists of different lengths (8, 11 and 4 entries) that companyName() walks at different
// speeds, so neighbouring companies differ in more than their number. An entry added or removed
// changes the generated names, and so may change how the lists filter and what the timings mean.
const QStringList kCompanyPrefixes = {QStringLiteral("Comercial"),     QStringLiteral("Indústria"),
                                      QStringLiteral("Distribuidora"), QStringLiteral("Transportes"),
                                      QStringLiteral("Construtora"),   QStringLiteral("Farmácia"),
                                      QStringLiteral("Padaria"),       QStringLiteral("Auto Peças")};
const QStringList kCompanyNames = {
    QStringLiteral("Alfa"),   QStringLiteral("Beta"),     QStringLiteral("Gama"),   QStringLiteral("Delta"),
    QStringLiteral("Sol"),    QStringLiteral("Mar"),      QStringLiteral("Norte"),  QStringLiteral("Sul"),
    QStringLiteral("Brasil"), QStringLiteral("Paulista"), QStringLiteral("Mineira")};
const QStringList kCompanySuffixes = {QStringLiteral("Ltda"), QStringLiteral("S/A"), QStringLiteral("ME"),
                                      QStringLiteral("EIRELI")};

// Zero padding to six digits makes text order equal number order up to 999999: 10 gives "000010"
// and 100000 gives "100000". measure() relies on this when it expects the highest code in the last
// row.
QString companyCode(int i)
{
    return QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'));
}

// Built from i alone, so each database of the same size holds the same names. For i = 10 the
// indexes are 10 % 8 = 2, (10 / 7) % 11 = 1 and (10 / 3) % 4 = 3, giving "Distribuidora Beta 10
// EIRELI". The number in the middle keeps names unique and gives the digit keys of the filter
// something to match beside the code.
QString companyName(int i)
{
    return kCompanyPrefixes.at(i % kCompanyPrefixes.size()) + u' ' +
           kCompanyNames.at((i / 7) % kCompanyNames.size()) + u' ' + QString::number(i) + u' ' +
           kCompanySuffixes.at((i / 3) % kCompanySuffixes.size());
}

// Registration codes of 12 digits in code order, with the gaps real numbering has.
QString registrationCode(int i)
{
    // The sum needs 64 bits, as the base is already beyond a 32-bit int. i = 1 gives 110042490037
    // and i = 100000 gives 110046190000; the width stays at 12 digits, so text order is also
    // number order.
    return QStringLiteral("%1").arg(qint64(110042490000LL) + qint64(i) * 37, 12, 10, QLatin1Char('0'));
}

// The one exception type thrown here for a failed step; main() catches it as std::exception,
// prints the text and returns 1.
struct Fail : std::exception
{
    explicit Fail(const QString &why) : text(why.toUtf8()) {}
    const char *what() const noexcept override { return text.constData(); }
    // Held as UTF-8 bytes in the object because what() hands out a bare pointer, which must stay
    // valid for as long as the exception lives.
    QByteArray text;
};

// Runs a statement that has no bound values and turns a failure into Fail with the SQL attached,
// so callers need no check of their own.
void exec(QSqlQuery &query, const QString &sql)
{
    if (!query.exec(sql))
        throw Fail(query.lastError().text() + QStringLiteral(" in: ") + sql);
}

void runSchema(QSqlDatabase &db)
{
    QString error;
    // REDF_SOURCE_DIR is a string literal set when the benchmark is built and is joined to the
    // path by the compiler, so the program needs that source tree in place when it runs.
    if (!SqlScript::run(db, QStringLiteral(REDF_SOURCE_DIR "/db/schema.sql"), &error))
        throw Fail(error);
}

// A company database with `companies` companies; company 000001 holds `registrations` state registrations.
void buildDatabase(const QString &path, int companies, int registrations)
{
    // One connection name serves each build in turn, which works because it is removed again at
    // the end of the function.
    const QString connection = QStringLiteral("bench-build");
    {
        // The inner block ends the lives of db and its queries before removeDatabase(); Qt warns
        // that the connection is still in use when a handle outlives it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (!db.open())
            throw Fail(db.lastError().text());
        runSchema(db);
        // One transaction around the inserts: without it SQLite would commit each row by itself,
        // and building 100,000 rows would take far longer.
        db.transaction();
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA) VALUES (?, ?)"));
        for (int i = 1; i <= companies; ++i) {
            // Positional binding starts again from the first placeholder after each exec(), so the
            // prepared statement is reused with the values added in column order.
            insert.addBindValue(companyCode(i));
            insert.addBindValue(companyName(i));
            if (!insert.exec())
                throw Fail(insert.lastError().text());
        }
        insert.prepare(
            QStringLiteral("INSERT INTO INSCRESTAD (CDEMPRESA, CDINSCESTA, NRINSJURIEST) VALUES (?, ?, ?)"));
        for (int i = 1; i <= registrations; ++i) {
            insert.addBindValue(companyCode(1));
            insert.addBindValue(registrationCode(i));
            insert.addBindValue(QString::number(35000000 + i));
            if (!insert.exec())
                throw Fail(insert.lastError().text());
        }
        db.commit();
        QSqlQuery analyze(db);
        // Gathers table statistics once the rows are committed, so SQLite's planner chooses its
        // plans for the real row counts.
        exec(analyze, QStringLiteral("ANALYZE"));
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

// The screen's two lookups over large tables.
struct ListQuery
{
    QString name;
    QString title;
    QString listAll; // the list-all parameter
    QString code;    // the code parameter
    // Name and value of a parameter that stays the same for the list and the check; both are empty
    // when the query has none, as in empresaList().
    QString fixedParam;
    QString fixedValue;
};

// The screen's own declarations of the two queries.
void declareEmpresa(TADOIBQuery &query)
{
    RedfLayout::declareQuery(query, QStringLiteral("qryEmpresa"));
}

void declareInscrEstad(TADOIBQuery &query)
{
    RedfLayout::declareQuery(query, QStringLiteral("qryInscrEstad"));
}

ListQuery empresaList()
{
    return {QStringLiteral("qryEmpresa"),
            QStringLiteral("Empresa"),
            QStringLiteral("P_TEMPRESA"),
            QStringLiteral("P_EMPRESA"),
            QString(),
            QString()};
}

ListQuery inscrEstadList()
{
    // The fixed company is 000001 because buildDatabase() and pgBuild() put the state
    // registrations under that one.
    return {QStringLiteral("qryInscrEstad"), QStringLiteral("Inscrição Estadual"),
            QStringLiteral("P_TINSCESTA"),   QStringLiteral("P_INSCESTA"),
            QStringLiteral("P_EMPRESA"),     companyCode(1)};
}

// The value a lookup binds to each parameter: the code, the fixed one, null for the list-all one.
QVariant checkValue(const TParam &param, const ListQuery &list, const QString &code)
{
    if (param.Name() == list.code)
        return code;
    if (param.Name() == list.fixedParam)
        return list.fixedValue;
    // A null that still carries the type QString, so the driver binds a text null rather than a
    // value of unknown type.
    return QVariant(QMetaType::fromType<QString>());
}

// Fills the query as the before-list handler does (all rows), or as a field check does (one code).
void openQuery(TADOIBQuery &query, const ListQuery &list, const QString &code)
{
    query.Close();
    if (!list.fixedParam.isEmpty())
        query.ParamByName(list.fixedParam).SetAsString(list.fixedValue);
    if (code.isNull()) {
        query.ParamByName(list.listAll).SetAsString(QStringLiteral("T"));
        query.ParamByName(list.code).Clear();
    } else {
        query.ParamByName(list.listAll).Clear();
        query.ParamByName(list.code).SetAsString(code);
    }
    query.Open();
}

// Takes the values by copy, so sorting leaves the caller's order alone. {3, 1, 2} gives 2, {4, 1,
// 3, 2} gives (2 + 3) / 2 = 2.5, and an empty list gives 0.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Reads nanoseconds and divides by 1e6, so steps far below a millisecond keep their fraction. An
// exception from the step passes straight through and no time is returned.
double msOf(const std::function<void()> &step)
{
    QElapsedTimer timer;
    timer.start();
    step();
    return double(timer.nsecsElapsed()) / 1e6;
}

// Notes when a widget has been painted, so a step is timed up to the rows on screen.
class PaintProbe : public QObject
{
public:
    // measure() passes the view's viewport, since a scroll area's contents are painted there and
    // not on the view itself.
    explicit PaintProbe(QWidget *widget) { widget->installEventFilter(this); }
    void reset() { m_painted = false; }
    // Runs the event loop in slices of up to 5 ms until a paint has been noted. reset() must come
    // before the step being timed, or an earlier paint would end the wait at once. After ten
    // seconds it throws, so a list that never paints cannot hang the run.
    void wait()
    {
        QElapsedTimer timer;
        timer.start();
        while (!m_painted && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!m_painted)
            throw Fail(QStringLiteral("the list was never painted"));
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The filter sees the event before the widget does, but wait() looks at the flag again
        // after processEvents() returns, when the widget has handled the paint too.
        if (event->type() == QEvent::Paint)
            m_painted = true;
        // False lets the event go on to the widget; true would swallow it and the list would not
        // be drawn.
        return false;
    }

private:
    bool m_painted = false;
};

// Timings of one list at one size. The vectors get one value a run, in milliseconds, except check,
// which gets a single value in microseconds that is already a median.
struct Sample
{
    std::vector<double> open, show, showOnLast, firstKey, nextKey, readAll, stall, widen, check;
    // Taken from the latest run; -1 means no run has counted the rows yet.
    int shownAfterKeys = -1;
};

struct IdleRead
{
    double ms = 0;    // until every row has been read
    double stall = 0; // the longest the event loop was kept from other events meanwhile
};

// Lets the list read the rest of its rows while idle, watching how long the event loop is held.
IdleRead readRest(TLookupDialog &list)
{
    QAbstractItemModel *rows = list.view()->model();
    IdleRead result;
    QElapsedTimer total, gap;
    QTimer tick;
    // The timer is declared after the variables its handler refers to, so it is destroyed first
    // and cannot fire on dead ones.
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        result.stall = std::max(result.stall, double(gap.nsecsElapsed()) / 1e6);
        gap.restart();
    });
    total.start();
    gap.start();
    tick.start();
    // An invalid index stands for the top level of the model. The limit of ten seconds ends the
    // wait, and the test after the loop tells a finished read from a timeout.
    while (rows->canFetchMore({}) && total.elapsed() < 10000)
        QCoreApplication::processEvents();
    result.ms = double(total.nsecsElapsed()) / 1e6;
    if (rows->canFetchMore({}))
        throw Fail(QStringLiteral("the list never finished reading its rows"));
    return result;
}

// One key typed into the filter line, timed until the list has been painted again.
double typeKey(TLookupDialog &list, PaintProbe &probe, Qt::Key key, char text)
{
    return msOf([&] {
        // Cleared before the key is sent, so a paint that happens while the key is being handled
        // still counts.
        probe.reset();
        // Backspace has no character to type and goes in as a key code, with text ignored; for
        // other keys just text is used, which is why measure() passes Key_unknown with them.
        if (key == Qt::Key_Backspace)
            QTest::keyClick(list.filterEdit(), Qt::Key_Backspace);
        else
            QTest::keyClick(list.filterEdit(), text);
        probe.wait();
    });
}

double showList(TLookupDialog &list, PaintProbe &probe, const QString &code)
{
    return msOf([&] {
        // Selecting the code is inside the timed step, since finding its row is part of the cost
        // of opening a list on a given code. An empty code leaves the list at its own starting
        // row.
        if (!code.isEmpty())
            list.selectCode(code);
        probe.reset();
        list.show();
        probe.wait();
    });
}

// The field check's lookup, in microseconds: close, set the code, open, read the row.
double checkMicros(TADOIBQuery &query, const ListQuery &list, const QString &code, const QString &codeField)
{
    constexpr int Repeats = 50;
    std::vector<double> each;
    each.reserve(Repeats);
    for (int i = 0; i < Repeats; ++i) {
        each.push_back(msOf([&] {
                           openQuery(query, list, code);
                           if (query.IsEmpty() || query.FieldByName(codeField)->AsString() != code)
                               throw Fail(QStringLiteral("check did not find ") + code);
                       }) *
                       1000);
    }
    return median(each);
}

// Asks SQLite how it would run the check, with the values the check binds. It uses the connection
// of dtmDBGeral, so a database must be open. A failure comes back as text rather than as an
// exception, so it spoils one printed line and not the run.
QString plan(const TADOIBQuery &query, const ListQuery &list, const QString &code)
{
    QSqlQuery explain(dtmDBGeral->database());
    explain.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + query.SQL.join(u'\n'));
    for (const TParam &param : query.Params())
        explain.bindValue(u':' + param.Name(), checkValue(param, list, code));
    if (!explain.exec())
        return explain.lastError().text();
    QStringList steps;
    // Column 3 of EXPLAIN QUERY PLAN holds the readable description of the step; those before it
    // are numbers.
    while (explain.next())
        steps << explain.value(3).toString();
    return steps.join(QStringLiteral("; "));
}

// The filter keys typed: the first one builds the list's text index, the second narrows it, the
// backspace widens it again.
constexpr char FirstKey = '5';
// Typed after FirstKey, so the filter reads "51" and the backspace takes it back to "5". The
// legend prints both keys from these constants.
constexpr char NextKey = '1';

// Each run opens the query twice and shows two lists: one for the keys and the idle read, one
// opened on the last code. The one-code check comes after the runs, because it leaves the query
// holding a single row.
Sample measure(TADOIBQuery &query, const ListQuery &list, int rows, const QString &lastCode,
               const QString &middleCode, const QString &codeField, int runs)
{
    Sample sample;
    for (int run = 0; run < runs; ++run) {
        sample.open.push_back(msOf([&] { openQuery(query, list, QString()); }));
        {
            TLookupDialog dialog(&query, list.title);
            PaintProbe probe(dialog.view()->viewport());
            sample.show.push_back(showList(dialog, probe, QString()));
            sample.firstKey.push_back(typeKey(dialog, probe, Qt::Key_unknown, FirstKey));
            sample.nextKey.push_back(typeKey(dialog, probe, Qt::Key_unknown, NextKey));
            // The order matters from here: the two keys are timed while rows may still be unread,
            // then the rest is read, then the matches are counted, and last the backspace widens a
            // list that is fully read.
            const IdleRead rest = readRest(dialog);
            sample.readAll.push_back(rest.ms);
            sample.stall.push_back(rest.stall);
            // Counted after readRest(), so matches among the late rows are included, and before
            // the backspace, which changes the filter.
            sample.shownAfterKeys = dialog.rowCount();
            sample.widen.push_back(typeKey(dialog, probe, Qt::Key_Backspace, 0));
        }
        // Opened afresh so the second list does not start from the result the first one has
        // already read to its end.
        openQuery(query, list, QString());
        {
            TLookupDialog dialog(&query, list.title);
            PaintProbe probe(dialog.view()->viewport());
            sample.showOnLast.push_back(showList(dialog, probe, lastCode));
            // Rows count from 0, so with 1000 rows the last code must be on row 999. This makes
            // sure the time belongs to a list that really reached its end.
            if (dialog.currentShownRow() != rows - 1)
                throw Fail(QStringLiteral("the list did not open on the last code"));
        }
    }
    sample.check.push_back(checkMicros(query, list, middleCode, codeField));
    return sample;
}

// The same keys through a QSortFilterProxyModel over the fully fetched model, for comparison.
std::vector<double> proxyKeys(TADOIBQuery &query, const ListQuery &list, int runs)
{
    // Gets two values a run, one for each key, so seven runs give 14 and the printed median mixes
    // both keys. The first of each pair also carries the cost of fetching the rows.
    std::vector<double> keys;
    for (int run = 0; run < runs; ++run) {
        openQuery(query, list, QString());
        QSqlQueryModel *model = query.Query();
        QSortFilterProxyModel proxy;
        proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
        // Column -1 makes the proxy search all columns.
        proxy.setFilterKeyColumn(-1);
        proxy.setSourceModel(model);
        QTableView view;
        view.setModel(&proxy);
        view.show();
        QCoreApplication::processEvents();
        keys.push_back(msOf([&] {
            // The model reads its rows in batches, and the proxy can filter just those it has, so
            // the rest is fetched before the filter is set.
            while (model->canFetchMore())
                model->fetchMore();
            proxy.setFilterFixedString(QString(QLatin1Char(FirstKey)));
            QCoreApplication::processEvents();
        }));
        keys.push_back(msOf([&] {
            proxy.setFilterFixedString(QString(QLatin1Char(FirstKey)) + QLatin1Char(NextKey));
            QCoreApplication::processEvents();
        }));
    }
    return keys;
}

void printHeader()
{
    // The widths repeat those in printSample(); a column added or resized must change in both, and
    // in the line of units below.
    std::printf("%-10s %6s %7s %7s %9s %7s %7s %8s %7s %7s %6s %8s\n", "list", "rows", "open", "show",
                "show-last", "key 1", "key 2", "read-all", "stall", "widen", "shown", "check");
    std::printf("%-10s %6s %7s %7s %9s %7s %7s %8s %7s %7s %6s %8s\n", "", "", "ms", "ms", "ms", "ms", "ms",
                "ms", "ms", "ms", "", "us");
}

void printSample(const char *name, int rows, const Sample &s)
{
    std::printf("%-10s %6d %7.2f %7.2f %9.2f %7.2f %7.2f %8.2f %7.2f %7.2f %6d %8.1f\n", name, rows,
                median(s.open), median(s.show), median(s.showOnLast), median(s.firstKey), median(s.nextKey),
                median(s.readAll), median(s.stall), median(s.widen), s.shownAfterKeys, median(s.check));
}

void printLegend()
{
    // The "median of 50" in the text is written by hand and has to follow Repeats in
    // checkMicros(). The four characters passed at the end fill the %c marks in order.
    std::printf(
        "open: the before-list handler's Close/params/Open; show: the list shown, first rows painted;\n"
        "show-last: the same, opened on the last code (as with that code in the field);\n"
        "key 1, key 2: '%c' then '%c' typed into the filter, until repainted; read-all: after them, until\n"
        "the rows not yet read have been filtered while idle; stall: the longest the event loop was held\n"
        "meanwhile; widen: backspace afterwards (a scan of every row); shown: rows matching '%c%c';\n"
        "check: a field check's one-code lookup (Close/params/Open/read), median of 50.\n",
        FirstKey, NextKey, FirstKey, NextKey);
}

// Builds a new file for each size, opens it through TdtmDBGeral and measures the company list. The
// query is declared after dtm, so it is destroyed before the connection it uses.
void benchCompanies(const QString &dir, int rows, int runs)
{
    const QString path = dir + QStringLiteral("/empresa-%1.db").arg(rows);
    buildDatabase(path, rows, 0);
    TdtmDBGeral dtm;
    TDatabaseSettings settings;
    settings.name = path;
    dtm.open(settings);
    TADOIBQuery query;
    declareEmpresa(query);
    const ListQuery list = empresaList();
    // The check looks for a code in the middle: 1000 rows give 1000 / 2 + 1 = 501, so "000501".
    const Sample s = measure(query, list, rows, companyCode(rows), companyCode(rows / 2 + 1),
                             QStringLiteral("CDEMPRESA"), runs);
    printSample("EMPRESA", rows, s);
    // The comparison runs at the largest size alone, where fetching and filtering the whole list
    // costs most.
    if (rows == 100000) {
        const std::vector<double> keys = proxyKeys(query, list, runs);
        std::printf(
            "  QSortFilterProxyModel over the same list (fetch all, then filter): keys median %.2f ms, "
            "worst %.2f ms\n",
            median(keys), *std::max_element(keys.begin(), keys.end()));
    }
    std::printf("  check plan: %s\n", qPrintable(plan(query, list, companyCode(rows / 2 + 1))));
}

void benchRegistrations(const QString &dir, int rows, int runs)
{
    const QString path = dir + QStringLiteral("/inscrestad-%1.db").arg(rows);
    // Fifty companies are enough here, as the rows being listed are the registrations of company
    // 000001.
    buildDatabase(path, 50, rows);
    TdtmDBGeral dtm;
    TDatabaseSettings settings;
    settings.name = path;
    dtm.open(settings);
    TADOIBQuery query;
    declareInscrEstad(query);
    const ListQuery list = inscrEstadList();
    const Sample s = measure(query, list, rows, registrationCode(rows), registrationCode(rows / 2 + 1),
                             QStringLiteral("CDINSCESTA"), runs);
    printSample("INSCRESTAD", rows, s);
    std::printf("  check plan: %s\n", qPrintable(plan(query, list, registrationCode(rows / 2 + 1))));
}

// --- PostgreSQL: the field check alone, over the same rows.

std::optional<TDatabaseSettings> pgSettings()
{
    // No value means the cluster is not configured, and main() then prints a note instead of
    // measuring. A configured cluster without a password ends the run with an error.
    if (!PgCluster::configured())
        return std::nullopt;
    const PgCluster::Settings pg = PgCluster::settings();
    if (pg.password.isEmpty())
        throw Fail(QStringLiteral("cannot read the file of REDF_PG_PASSWORDFILE"));
    TDatabaseSettings settings;
    settings.driver = QStringLiteral("QPSQL");
    settings.host = pg.host;
    settings.port = pg.port;
    settings.user = pg.user;
    settings.name = pg.database;
    settings.password = pg.password;
    return settings;
}

// A schema of the benchmark's own, first in the connection's search path; dropped with its tables.
class BenchSchema
{
public:
    // The process id in the name keeps two benchmarks on one cluster apart. With the search path
    // set, the unqualified table names in the schema script and the queries resolve to this
    // schema. The object must be destroyed while its connection is still open, as the destructor
    // needs it.
    explicit BenchSchema(const QSqlDatabase &db)
        : m_db(db), m_name(QStringLiteral("bench_lookup_%1").arg(QCoreApplication::applicationPid()))
    {
        QSqlQuery query(m_db);
        exec(query, QStringLiteral("CREATE SCHEMA %1").arg(m_name));
        exec(query, QStringLiteral("SET search_path TO %1").arg(m_name));
        // The cascade's notices would only clutter the printed table.
        exec(query, QStringLiteral("SET client_min_messages TO warning"));
    }
    // Reports a failed drop on stderr instead of throwing: it may run while another exception is
    // on its way, and a second one would end the program.
    ~BenchSchema()
    {
        QSqlQuery query(m_db);
        if (!query.exec(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(m_name)))
            std::fprintf(stderr, "bench_lookup: schema %s left behind: %s\n", qPrintable(m_name),
                         qPrintable(query.lastError().text()));
    }
    // Not copyable, since a copy would drop the same schema a second time.
    BenchSchema(const BenchSchema &) = delete;
    BenchSchema &operator=(const BenchSchema &) = delete;

private:
    QSqlDatabase m_db;
    QString m_name;
};

// A thousand rows a statement: one round trip a row would make the build the slowest part.
void insertRows(QSqlDatabase &db, const QString &table, const QStringList &columns, int count,
                const std::function<QVariantList(int)> &row)
{
    // PostgreSQL accepts at most 65535 parameters in a statement. Three columns make 3000 here; a
    // larger chunk or a wider table has to stay under that limit.
    constexpr int Chunk = 1000;
    const QString tuple = u'(' + QStringList(columns.size(), QStringLiteral("?")).join(u',') + u')';
    QSqlQuery insert(db);
    for (int first = 1; first <= count; first += Chunk) {
        // With count = 2500 the statements cover 1 to 1000, 1001 to 2000 and 2001 to 2500. The
        // last may be shorter, so the SQL is built and prepared for each chunk. A count of 0 runs
        // nothing.
        const int last = std::min(count, first + Chunk - 1);
        const QString sql =
            QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(table, columns.join(QStringLiteral(", "))) +
            QStringList(last - first + 1, tuple).join(u',');
        if (!insert.prepare(sql))
            throw Fail(insert.lastError().text());
        for (int i = first; i <= last; ++i) {
            // The values go in row by row, so the list that row(i) returns must follow the order
            // of columns.
            for (const QVariant &value : row(i))
                insert.addBindValue(value);
        }
        if (!insert.exec())
            throw Fail(insert.lastError().text());
    }
}

// The same tables and rows as the SQLite databases. PostgreSQL holds VARCHAR(2) to two characters, so
// the company code is widened to the six digits of 100,000 companies.
void pgBuild(QSqlDatabase db, int companies, int registrations)
{
    runSchema(db);
    QSqlQuery query(db);
    // The column name is in lower case because PostgreSQL folds unquoted names that way in its
    // catalog.
    exec(query, QStringLiteral("SELECT table_name FROM information_schema.columns WHERE table_schema = "
                               "current_schema() AND column_name = 'cdempresa'"));
    QStringList tables;
    // The names are collected first, because the same query object runs the ALTER statements and
    // would lose this result at the first of them.
    while (query.next())
        tables << query.value(0).toString();
    for (const QString &table : tables)
        exec(query, QStringLiteral("ALTER TABLE %1 ALTER COLUMN CDEMPRESA TYPE VARCHAR(6)").arg(table));
    if (!db.transaction())
        throw Fail(db.lastError().text());
    insertRows(db, QStringLiteral("EMPRESA"), {QStringLiteral("CDEMPRESA"), QStringLiteral("NMEMPRESA")},
               companies, [](int i) {
                   return QVariantList{companyCode(i), companyName(i)};
               });
    insertRows(db, QStringLiteral("INSCRESTAD"),
               {QStringLiteral("CDEMPRESA"), QStringLiteral("CDINSCESTA"), QStringLiteral("NRINSJURIEST")},
               registrations, [](int i) {
                   return QVariantList{companyCode(1), registrationCode(i), QString::number(35000000 + i)};
               });
    if (!db.commit())
        throw Fail(db.lastError().text());
    // Only the benchmark's tables: a plain ANALYZE would also visit the shared catalogs.
    exec(query, QStringLiteral("ANALYZE EMPRESA, INSCRESTAD"));
}

// PostgreSQL's plan for the check: the query's SQL prepared with $n for its parameters, then EXPLAIN
// EXECUTE with the values the check binds (as the connection runs it, nulls included).
QString pgPlan(const TADOIBQuery &query, const ListQuery &list, const QString &code)
{
    QSqlDatabase db = dtmDBGeral->database();
    // The lookbehind skips a colon that follows another colon or a word character, so a cast such
    // as ::text is not taken for a parameter.
    static const QRegularExpression placeholder(QStringLiteral("(?<![:\\w]):(\\w+)"));
    const QString sql = query.SQL.join(u'\n');
    QString numbered;
    QStringList names;
    // Where the part of the SQL already copied ends; each match copies the text from here up to
    // its colon.
    qsizetype done = 0;
    for (const QRegularExpressionMatch &match : placeholder.globalMatch(sql)) {
        // A repeated name keeps its first number: ":A, :B, :A" becomes "$1, $2, $1" and EXECUTE is
        // given two values. The order of names is therefore the order of values below.
        if (!names.contains(match.captured(1)))
            names << match.captured(1);
        numbered += sql.mid(done, match.capturedStart() - done) + u'$' +
                    QString::number(names.indexOf(match.captured(1)) + 1);
        done = match.capturedEnd();
    }
    numbered += sql.mid(done);
    QStringList values;
    for (const QString &name : names) {
        const auto param = std::find_if(query.Params().begin(), query.Params().end(), [&](const TParam &p) {
            return p.Name().compare(name, Qt::CaseInsensitive) == 0;
        });
        if (param == query.Params().end())
            throw Fail(QStringLiteral("no parameter ") + name);
        QSqlField field(name, QMetaType::fromType<QString>());
        field.setValue(checkValue(*param, list, code));
        // The driver writes the value as an SQL literal, quoted and escaped, and a null as NULL,
        // since EXECUTE takes its arguments in the statement text.
        values << db.driver()->formatValue(field);
    }
    QSqlQuery explain(db);
    exec(explain, QStringLiteral("PREPARE bench_check AS ") + numbered);
    QStringList steps;
    // An error here is put into the text and not thrown, so the DEALLOCATE below still runs. A
    // prepared name lasts as long as the session, and preparing it again there would fail.
    if (explain.exec(QStringLiteral("EXPLAIN (COSTS OFF) EXECUTE bench_check (%1)").arg(values.join(u','))))
        while (explain.next())
            steps << explain.value(0).toString().trimmed();
    else
        steps << explain.lastError().text();
    exec(explain, QStringLiteral("DEALLOCATE bench_check"));
    return steps.join(QStringLiteral("; "));
}

QString pgVersion()
{
    QSqlQuery query(dtmDBGeral->database());
    exec(query, QStringLiteral("SHOW server_version"));
    return query.next() ? query.value(0).toString() : QString();
}

using Declare = void (*)(TADOIBQuery &);

// Measures one list on a connection and schema of its own. The order of the locals is needed: they
// are destroyed in reverse, so the query goes first, then the schema is dropped, and the
// connection closes last.
void pgBenchCheck(const TDatabaseSettings &settings, const char *name, Declare declare, const ListQuery &list,
                  int companies, int registrations, const QString &code, const QString &codeField)
{
    TdtmDBGeral dtm;
    dtm.open(settings);
    BenchSchema schema(dtm.database());
    pgBuild(dtm.database(), companies, registrations);
    TADOIBQuery query;
    declare(query);
    const double micros = checkMicros(query, list, code, codeField);
    // A registrations count of 0 marks a company list, so the rows column shows the companies;
    // otherwise it shows the registrations, such as 100000 with 50 companies.
    std::printf("%-10s %6d %8.1f\n", name, registrations ? registrations : companies, micros);
    std::printf("  check plan: %s\n", qPrintable(pgPlan(query, list, code)));
}

void benchPostgres(const TDatabaseSettings &settings)
{
    {
        // In a block of its own, so this TdtmDBGeral is gone before pgBenchCheck() makes the next
        // one.
        TdtmDBGeral dtm;
        dtm.open(settings);
        std::printf("\nPostgreSQL %s, the check only (same rows, in a schema dropped afterwards)\n",
                    qPrintable(pgVersion()));
    }
    std::printf("%-10s %6s %8s\n%-10s %6s %8s\n", "list", "rows", "check", "", "", "us");
    for (int rows : {1000, 10000, 100000})
        pgBenchCheck(settings, "EMPRESA", declareEmpresa, empresaList(), rows, 0, companyCode(rows / 2 + 1),
                     QStringLiteral("CDEMPRESA"));
    const int rows = 100000;
    pgBenchCheck(settings, "INSCRESTAD", declareInscrEstad, inscrEstadList(), 50, rows,
                 registrationCode(rows / 2 + 1), QStringLiteral("CDINSCESTA"));
}

// The field check on exit against a bare QSqlQuery of the same SQL and values, paired: each round runs
// one of each, and the medians and their ratio are printed.
void benchCheckAgainstBareQuery(const QString &dir, int rows, int rounds)
{
    const QString path = dir + QStringLiteral("/empresa-check-%1.db").arg(rows);
    buildDatabase(path, rows, 0);
    TdtmDBGeral dtm;
    TDatabaseSettings settings;
    settings.name = path;
    dtm.open(settings);
    TADOIBQuery query;
    declareEmpresa(query);
    const ListQuery list = empresaList();
    // Gives "000010", so the table needs at least ten companies; with fewer, the check finds no
    // row and throws.
    const QString code = companyCode(10); // near the start of the table
    const QString sql = query.SQL.join(u'\n');
    std::vector<double> ours, bare;
    for (int i = 0; i < rounds; ++i) {
        ours.push_back(msOf([&] {
            openQuery(query, list, code);
            if (query.IsEmpty() || query.FieldByName(QStringLiteral("CDEMPRESA"))->AsString() != code)
                throw Fail(QStringLiteral("check did not find ") + code);
        }));
        bare.push_back(msOf([&] {
            // Created and prepared anew in each round, so the bare side pays for preparing the
            // statement as well. Forward-only spares Qt from keeping rows it has passed.
            QSqlQuery q(dtmDBGeral->database());
            q.setForwardOnly(true);
            q.prepare(sql);
            q.bindValue(QStringLiteral(":P_EMPRESA"), code);
            q.bindValue(QStringLiteral(":P_TEMPRESA"), QVariant(QMetaType::fromType<QString>()));
            // Reads the code by position, so the first column of the query must be CDEMPRESA.
            if (!q.exec() || !q.next() || q.value(0).toString() != code)
                throw Fail(QStringLiteral("bare query did not find ") + code);
        }));
    }
    const double o = median(ours), b = median(bare);
    std::printf("field check, code near the start of %d companies: TADOIBQuery %.3f ms, bare QSqlQuery "
                "%.3f ms, ratio %.2f (medians of %d paired rounds)\n",
                rows, o, b, o / b, rounds);
}

} // namespace

int main(int argc, char *argv[])
{
    // Has to be set before QApplication is created, which is when Qt loads its platform plugin.
    // "offscreen" lets the lists paint without a display; a value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "check") == 0) {
        // bench_lookup check [companies]: the field check against a bare query only.
        QTemporaryDir checkDir;
        try {
            const int rows = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 100000;
            // An odd number of rounds, so the median is one measured value and not the mean of
            // two.
            benchCheckAgainstBareQuery(checkDir.path(), rows, 101);
        } catch (const std::exception &error) {
            std::fprintf(stderr, "bench_lookup: %s\n", error.what());
            return 1;
        }
        return 0;
    }
    // Text that is not a number converts to 0 and is raised to 1, so there is at least one run and
    // the vectors of results are never empty.
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 7;
    // Lives until main() returns, by which time the benchmark functions have closed their
    // databases; its destructor then removes the folder with the files in it.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    try {
        std::printf("medians of %d runs\n", runs);
        printLegend();
        printHeader();
        for (int rows : {1000, 10000, 100000})
            benchCompanies(dir.path(), rows, runs);
        benchRegistrations(dir.path(), 100000, runs);
        // Comes last, so a cluster that cannot be reached ends the run after the SQLite results
        // have been printed.
        if (const std::optional<TDatabaseSettings> pg = pgSettings())
            benchPostgres(*pg);
        else
            std::printf("\nPostgreSQL: not measured (REDF_PG_HOST not set; bench/run.sh starts a cluster)\n");
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_lookup: %s\n", error.what());
        return 1;
    }
    return 0;
}
