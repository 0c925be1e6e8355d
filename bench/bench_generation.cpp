// The server's generation (GetRegistro) of one company's register against what a user would do by hand
// with the same rows: sqlite3 -csv of the register's query, then zip; on PostgreSQL psql's \copy of it
// to its output, through pigz -1.
//
//   bench_generation make DB DOCUMENTS [--one-registration]
//                                               a SQLite company database with the demo data and
//                                               DOCUMENTS more documents of company 01 in 2026 (under
//                                               its two state registrations, or the first alone)
//   bench_generation once DB [--serial] [--level N] [--plain] [--at-once K] [--readers N] [--months M]
//                                               [--days N]
//                                               one generation (or K at once) in this process; prints
//                                               "seconds maxrss-kB archive-bytes cpu-seconds"; --months,
//                                               --days: the period's first M months or N days only
//   bench_generation compare DB [--runs R] [--pg]  paired runs of `once` and of the by-hand commands,
//                                               medians and ratio; --pg: the REDF_PG_* cluster
//   bench_generation split DB                   which split of the work pays: serial deflate, parallel
//                                               blocks at levels 1 and 6, plain file kept
//   bench_generation load-pg DB                 copies DB's tables into the REDF_PG_* cluster
//   bench_generation memory DB [--pg]           the peak memory of one generation over 1, 3 and 12
//                                               months of the documents (a twelfth, a quarter, all)
#include "PgCluster.h"
#include "RegistroService.h"
#include "SqlScript.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

namespace {

// Keeps the message as UTF-8 bytes, so the pointer what() returns stays valid as long as the
// exception does.
struct Fail : std::exception
{
    explicit Fail(const QString &why) : text(why.toUtf8()) {}
    const char *what() const noexcept override { return text.constData(); }
    QByteArray text;
};

const QString kSource = QStringLiteral(REDF_SOURCE_DIR);
// The same period is spelled out in kByHandSql, and documents() draws its dates from it; change
// them together or the two sides no longer select the same rows.
const QDate kFirst(2026, 1, 1);
const QDate kLast(2026, 12, 31);

// The register's own query, as a user would type it into sqlite3 or psql.
const char kByHandSql[] = "SELECT CDINSCRICAO, DTEMISSAO, NRDOCUMENTO, CDSERIE, NRCNPJCPF, VLTOTAL, VLBASE, "
                          "VLIMPOSTO FROM DOCFISCAL WHERE CDEMPRESA = '01' AND DTEMISSAO >= '2026-01-01' "
                          "AND DTEMISSAO <= '2026-12-31' ORDER BY DTEMISSAO, NRDOCUMENTO, CDSERIE";

// Takes a copy, so sorting leaves the caller's order alone. {3, 1, 2, 10} gives (2 + 3) / 2 = 2.5,
// and an empty list gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The message quotes only the first 200 characters, as one INSERT from documents() can hold
// hundreds of rows.
void exec(QSqlQuery &q, const QString &sql)
{
    if (!q.exec(sql))
        throw Fail(q.lastError().text() + QStringLiteral(" in: ") + sql.left(200));
}

// The company tables with their demo rows, and the server's.
void runScripts(QSqlDatabase &db)
{
    // The order counts, as each pair creates its tables before filling them; the first script to
    // fail ends the run.
    for (const char *file : {"schema.sql", "demo.sql", "server_schema.sql", "server_demo.sql"}) {
        QString error;
        if (!SqlScript::run(db, kSource + QStringLiteral("/db/") + QLatin1StringView(file), &error))
            throw Fail(error);
    }
}

// A deterministic document stream: what a large shop's year looks like.
QString documents(int first, int count, bool oneRegistration)
{
    QString sql = QStringLiteral("INSERT INTO DOCFISCAL (CDEMPRESA, CDSERIE, NRDOCUMENTO, CDINSCRICAO, "
                                 "DTEMISSAO, NRCNPJCPF, VLTOTAL, VLBASE, VLIMPOSTO) VALUES ");
    // Seeded from the batch's first index, so the same arguments give the same rows again, while
    // batches starting at 0 and 500 get different seeds, 42 and 542.
    quint64 state = 42 + quint64(first);
    // A linear congruential generator that relies on unsigned wraparound. The shift keeps the
    // upper 31 bits, because the low bits of such a generator repeat after short periods.
    const auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state >> 33;
    };
    for (int i = 0; i < count; ++i) {
        const int n = first + i;
        // Amounts are counted in cents to keep them exact. 12345 becomes 123.45, and its tax,
        // 12345 * 18 / 100 = 2222 rounded down, becomes 22.22.
        const qint64 total = qint64(next() % 10000000);
        const qint64 tax = total * 18 / 100;
        // Of every three documents one has no counterpart, one a 14-digit number and one an
        // 11-digit number, filled with leading zeros. The first draws nothing from the generator,
        // so changing this choice changes all later rows of the batch.
        const QString counterpart =
            n % 3 == 0 ? QStringLiteral("NULL")
                       : QStringLiteral("'%1'").arg(qint64(next() % 100000000000000LL), n % 3 == 1 ? 14 : 11,
                                                    10, QLatin1Char('0'));
        if (i > 0)
            sql += u',';
        // Series and number together stay unique: n = 0, 1, 2 give number 1 in series 10, 11 and
        // 12, and n = 3 gives number 2 in series 10. Odd documents go to the first registration
        // and even ones to the second, unless one is asked for. Adding 0 to 364 days keeps each
        // date within 2026.
        sql += QStringLiteral("('01', '%1', %2, '%3', '%4', %5, %6.%7, %6.%7, %8.%9)")
                   .arg(QString::number(10 + n % 3), QString::number(n / 3 + 1),
                        n % 2 || oneRegistration ? QStringLiteral("110042490114")
                                                 : QStringLiteral("110042490220"),
                        kFirst.addDays(qint64(next() % 365)).toString(Qt::ISODate), counterpart)
                   .arg(total / 100)
                   .arg(total % 100, 2, 10, QLatin1Char('0'))
                   .arg(tax / 100)
                   .arg(tax % 100, 2, 10, QLatin1Char('0'));
    }
    return sql;
}

void make(const QString &path, int count, bool oneRegistration)
{
    // Starts from no file at all, since the scripts create the tables anew.
    QFile::remove(path);
    {
        // The inner scope ends the lives of db and the query before removeDatabase() below, which
        // must not find the connection still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("make"));
        db.setDatabaseName(path);
        if (!db.open())
            throw Fail(db.lastError().text());
        runScripts(db);
        // One transaction around all batches spares SQLite a commit, with its wait for the disk,
        // after each of them.
        db.transaction();
        QSqlQuery q(db);
        constexpr int Batch = 500;
        // The last batch takes what is left: 1200 documents go in as 500, 500 and 200.
        for (int first = 0; first < count; first += Batch)
            exec(q, documents(first, std::min(Batch, count - first), oneRegistration));
        db.commit();
        // Gathers the statistics SQLite's planner uses to choose among indexes, now that the table
        // has its final size.
        exec(q, QStringLiteral("ANALYZE"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("make"));
}

// Sets the path alone; driver and the rest keep the defaults of DatabaseSettings.
DatabaseSettings sqlite(const QString &path)
{
    DatabaseSettings s;
    s.name = path;
    return s;
}

DatabaseSettings postgres()
{
    if (!PgCluster::configured())
        throw Fail(QStringLiteral("REDF_PG_HOST is not set (bench/generation.sh starts a cluster)"));
    const PgCluster::Settings pg = PgCluster::settings();
    DatabaseSettings s;
    s.driver = QStringLiteral("QPSQL");
    s.host = pg.host;
    s.port = pg.port;
    s.user = pg.user;
    s.name = pg.database;
    s.password = pg.password;
    return s;
}

void loadPostgres(const QString &path)
{
    const DatabaseSettings pg = postgres();
    if (const QString error = PgCluster::open(QStringLiteral("pg")); !error.isEmpty())
        throw Fail(error);
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("pg"));
    {
        // A second load replaces the documents of the first.
        QSqlQuery tables(db);
        exec(tables, QStringLiteral("SELECT to_regclass('docfiscal') IS NULL"));
        if (tables.next() && tables.value(0).toBool())
            runScripts(db);
    }
    // The documents go over as CSV through psql's \copy, as an office would load them.
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("docs.csv"));
    QSqlQuery q(db);
    exec(q, QStringLiteral("DELETE FROM DOCFISCAL"));
    QProcess copy;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSWORD"), pg.password);
    copy.setProcessEnvironment(env);
    QProcess full;
    full.setStandardOutputFile(csv);
    full.start(QStringLiteral("sqlite3"),
               {QStringLiteral("-csv"), path,
                QStringLiteral("SELECT CDEMPRESA, CDSERIE, NRDOCUMENTO, CDINSCRICAO, DTEMISSAO, NRCNPJCPF, "
                               "VLTOTAL, VLBASE, VLIMPOSTO FROM DOCFISCAL")});
    full.waitForFinished(-1);
    copy.start(QStringLiteral("psql"),
               {QStringLiteral("-q"), QStringLiteral("-h"), pg.host, QStringLiteral("-p"),
                QString::number(pg.port), QStringLiteral("-U"), pg.user, QStringLiteral("-d"), pg.name,
                QStringLiteral("-c"),
                QStringLiteral("\\copy DOCFISCAL (CDEMPRESA, CDSERIE, NRDOCUMENTO, CDINSCRICAO, DTEMISSAO, "
                               "NRCNPJCPF, VLTOTAL, VLBASE, VLIMPOSTO) FROM '%1' CSV")
                    .arg(csv)});
    copy.waitForFinished(-1);
    if (copy.exitCode() != 0)
        throw Fail(QString::fromUtf8(copy.readAllStandardError()));
    // As autovacuum would: index-only reads. A vacuum right after the load may leave pages not yet
    // marked visible to all, which would send both sides to the table for every row.
    for (int i = 0; i < 5; ++i) {
        exec(q, QStringLiteral("VACUUM ANALYZE DOCFISCAL"));
        exec(q, QStringLiteral(
                    "SELECT relallvisible >= relpages - 1 FROM pg_class WHERE relname = 'docfiscal'"));
        if (q.next() && q.value(0).toBool())
            return;
    }
    std::fprintf(stderr, "load-pg: DOCFISCAL's pages are not all visible after vacuum\n");
}

// CPU seconds this process has used.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU seconds the REDF_PG_* cluster's server and its finished connections have used (tools/pg.sh
// keeps the cluster beside the password file).
double serverCpuSeconds()
{
    QFile pidFile(QFileInfo(qEnvironmentVariable("REDF_PG_PASSWORDFILE")).path() +
                  QStringLiteral("/data/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return 0;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pidFile.readLine().trimmed())));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // Fields after the command's closing parenthesis; utime, stime, cutime and cstime are 14 to 17.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 15)
        return 0;
    double ticks = 0;
    for (int i = 11; i <= 14; ++i)
        ticks += fields.at(i).toDouble();
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// The peak over the whole life of the process, in kB on Linux. It never goes down again, which is
// why each measured run needs a process of its own.
long maxRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int once(const DatabaseSettings &db, const RegisterOptions &options, int atOnce, int months, int days)
{
    QTemporaryDir dir;
    RegistroService service(db, options);
    GenerationControl control;
    control.folder = dir.path();
    QElapsedTimer timer;
    timer.start();
    std::vector<std::unique_ptr<QThread>> threads;
    std::atomic<int> failures{0};
    for (int i = 0; i < atOnce; ++i) {
        threads.emplace_back(QThread::create([&, i] {
            const RegistroRequest r{QStringLiteral("01"),
                                    QStringLiteral("01"),
                                    QString(),
                                    kFirst,
                                    days > 0 ? kFirst.addDays(days - 1)
                                             : kFirst.addMonths(months).addDays(-1),
                                    QStringLiteral("BENCH%1").arg(i)};
            const QString answer = service.GetRegistro(r, control);
            if (answer != u"OK") {
                std::fprintf(stderr, "GetRegistro: %s\n", qPrintable(answer));
                ++failures;
            }
        }));
        threads.back()->start();
    }
    for (auto &t : threads)
        t->wait();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const qint64 archive = QFileInfo(dir.filePath(QStringLiteral("BENCH0.zip"))).size();
    std::printf("%.3f %ld %lld %.3f\n", seconds, maxRssKb(), archive, cpuSeconds());
    return failures == 0 ? 0 : 1;
}

struct Run
{
    double seconds = 0;
    long rssKb = 0;
    qint64 archive = 0;
    double cpu = 0; // of the process alone
};

Run runOnce(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("once")} + args);
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        throw Fail(QStringLiteral("once failed"));
    const QList<QByteArray> parts = p.readAllStandardOutput().trimmed().split(' ');
    if (parts.size() != 4)
        throw Fail(QStringLiteral("once printed something else"));
    return {parts.at(0).toDouble(), parts.at(1).toLong(), parts.at(2).toLongLong(), parts.at(3).toDouble()};
}

// What a user does by hand: the rows to a CSV file, then zip of it. Seconds.
double byHand(const QString &db, bool pg, const QString &work)
{
    QString dump;
    if (pg) {
        // The dump straight into pigz, as fast as an office could do it by hand.
        dump = QStringLiteral(
                   "PGPASSWORD=\"$(cat \"$REDF_PG_PASSWORDFILE\")\" psql -X -q -h \"$REDF_PG_HOST\" -p "
                   "\"$REDF_PG_PORT\" -U \"$REDF_PG_USER\" -d \"$REDF_PG_DB\" -c \"\\\\copy (%1) TO "
                   "STDOUT\" | pigz -1 > '%2/hand.gz'")
                   .arg(QString::fromLatin1(kByHandSql), work);
    } else {
        dump = QStringLiteral("sqlite3 -csv '%1' \"%2\" > '%3/hand.csv'")
                   .arg(db, QString::fromLatin1(kByHandSql), work);
    }
    const QString script =
        pg ? QStringLiteral("set -eo pipefail; rm -f '%1/hand.gz'; %2").arg(work, dump)
           : QStringLiteral("set -e; rm -f '%1/hand.zip'; %2; cd '%1' && zip -q hand.zip hand.csv")
                 .arg(work, dump);
    QElapsedTimer timer;
    timer.start();
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), script});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        throw Fail(QStringLiteral("by-hand commands failed"));
    return double(timer.nsecsElapsed()) / 1e9;
}

void compare(const QString &db, int runs, bool pg)
{
    QTemporaryDir work;
    const QStringList args = pg ? QStringList{db, QStringLiteral("--pg")} : QStringList{db};
    std::vector<double> ours, hand;
    long rss = 0;
    qint64 archive = 0;
    for (int i = 0; i < runs; ++i) {
        const Run r = runOnce(args);
        ours.push_back(r.seconds);
        rss = std::max(rss, r.rssKb);
        archive = r.archive;
        hand.push_back(byHand(db, pg, work.path()));
    }
    const double o = median(ours), h = median(hand);
    const QString handFile = pg ? QStringLiteral("hand.gz") : QStringLiteral("hand.zip");
    std::printf("generation (%s): ours %.2f s (peak %ld MB, archive %.1f MB), by hand %s %.2f s "
                "(%s %.1f MB), ratio %.2f; medians of %d paired runs",
                pg ? "PostgreSQL" : "SQLite", o, rss / 1024, double(archive) / 1e6,
                pg ? "psql \\copy | pigz -1" : "sqlite3 -csv + zip", h, qPrintable(handFile),
                double(QFileInfo(work.filePath(handFile)).size()) / 1e6, o / h, runs);
    if (pg)
        std::printf("   goal <= 1.0: %s", o / h <= 1.0 ? "met" : "NOT met");
    std::printf("\n");
    // Eight at once paired with one, run after run.
    std::vector<double> one, eight, cpu, serverCpu;
    for (int i = 0; i < std::max(3, runs / 2); ++i) {
        const double serverBefore = pg ? serverCpuSeconds() : 0;
        const Run r = runOnce(args);
        one.push_back(r.seconds);
        serverCpu.push_back(pg ? serverCpuSeconds() - serverBefore : 0);
        cpu.push_back(r.cpu + serverCpu.back());
        eight.push_back(
            runOnce(args + QStringList{QStringLiteral("--at-once"), QStringLiteral("8")}).seconds);
    }
    const double e = median(eight), single = median(one);
    std::printf("8 generations at once (%s): %.2f s against one %.2f s, ratio %.2f   goal <= 1.5: %s\n",
                pg ? "PostgreSQL" : "SQLite", e, single, e / single, e / single <= 1.5 ? "met" : "NOT met");
    // One generation keeps several cores busy, so eight at once cannot take less than their work over
    // the machine's cores.
    const int cores = QThread::idealThreadCount();
    const double bound = 8 * median(cpu) / cores;
    std::printf("  one generation uses %.2f CPU-s (the database server %.2f): eight need at least %.2f s on "
                "%d cores, ratio at least %.2f\n",
                median(cpu), median(serverCpu), bound, cores, bound / single);
}

// Peak memory of one generation as the documents grow, by the months of the period.
void memory(const QString &db, bool pg)
{
    const QStringList base = pg ? QStringList{db, QStringLiteral("--pg")} : QStringList{db};
    std::vector<long> peaks;
    std::printf("server memory (%s), peak of one generation:", pg ? "PostgreSQL" : "SQLite");
    for (const int months : {1, 3, 12}) {
        std::vector<double> rss;
        rss.reserve(3);
        for (int i = 0; i < 3; ++i)
            rss.push_back(double(
                runOnce(base + QStringList{QStringLiteral("--months"), QString::number(months)}).rssKb));
        peaks.push_back(long(median(rss)) / 1024);
        std::printf(" %d months %ld MB;", months, peaks.back());
    }
    // Flat: four times the documents of a quarter within a quarter more memory.
    const double growth = double(peaks.back()) / double(peaks.at(1));
    std::printf(" the year against a quarter: %.2f   goal flat (<= 1.25): %s\n", growth,
                growth <= 1.25 ? "met" : "NOT met");
}

void split(const QString &db)
{
    const auto row = [&db](const char *what, const QStringList &extra) {
        std::vector<double> s;
        Run last;
        for (int i = 0; i < 3; ++i) {
            last = runOnce(QStringList{db} + extra);
            s.push_back(last.seconds);
        }
        std::printf("  %-56s %6.2f s  peak %4ld MB  archive %6.1f MB\n", what, median(s), last.rssKb / 1024,
                    double(last.archive) / 1e6);
    };
    std::printf("split of the work (medians of 3, %d cores):\n", QThread::idealThreadCount());
    const QStringList six{QStringLiteral("--level"), QStringLiteral("6")};
    row("one thread: read, format, deflate level 1", {QStringLiteral("--serial")});
    row("one thread, level 6", QStringList{QStringLiteral("--serial")} + six);
    row("parts read at once, parallel blocks, level 1 (default)", {});
    row("parts read at once, parallel blocks, level 6", six);
    row("parts read at once, parallel blocks, level 1, plain file", {QStringLiteral("--plain")});
    row("8 at once, parallel blocks, level 1", {QStringLiteral("--at-once"), QStringLiteral("8")});
    row("8 at once, parallel blocks, level 6",
        QStringList{QStringLiteral("--at-once"), QStringLiteral("8")} + six);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_generation make|once|compare|split|load-pg|memory DB ...\n");
        return 2;
    }
    const QString command = args.at(0);
    const QString db = QFileInfo(args.at(1)).absoluteFilePath();
    const auto option = [&args](const char *name, const QString &fallback = QString()) {
        const qsizetype i = args.indexOf(QString::fromLatin1(name));
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : fallback;
    };
    try {
        if (command == u"make") {
            make(db, args.value(2).toInt(), args.contains(QStringLiteral("--one-registration")));
        } else if (command == u"once") {
            RegisterOptions options;
            options.parallel = !args.contains(QStringLiteral("--serial"));
            options.plainFile = args.contains(QStringLiteral("--plain"));
            options.compressionLevel = option("--level", QString::number(options.compressionLevel)).toInt();
            options.readers = option("--readers", QStringLiteral("0")).toInt();
            return once(args.contains(QStringLiteral("--pg")) ? postgres() : sqlite(db), options,
                        option("--at-once", QStringLiteral("1")).toInt(),
                        option("--months", QStringLiteral("12")).toInt(), option("--days").toInt());
        } else if (command == u"compare") {
            compare(db, option("--runs", QStringLiteral("5")).toInt(), args.contains(QStringLiteral("--pg")));
        } else if (command == u"memory") {
            memory(db, args.contains(QStringLiteral("--pg")));
        } else if (command == u"split") {
            split(db);
        } else if (command == u"load-pg") {
            loadPostgres(db);
        } else {
            std::fprintf(stderr, "unknown command %s\n", qPrintable(command));
            return 2;
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_generation: %s\n", e.what());
        return 1;
    }
    return 0;
}
