// The server's own tables on both engines, as several servers sharing them see them: each ServerStore
// here is one server's connection.
#include "EngineDatabase.h"
#include "PgCluster.h"
#include "ServerStore.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <memory>

// Runs the store's rules for users, audit, exports, login limits and schema versions against real
// tables, once for each engine row. init() makes a new database for the test and cleanup() drops
// it, so a test starts without rows from another. Within a test, each call of store() opens one
// more connection to the same tables, and a change made through one object is then read through
// another. Where the store's own answer is not enough, tables() gives a plain SQL connection to
// the same data, used to look at rows, forge them or try forbidden statements. The stores are
// destroyed at the end of their scope, which is how a test stops a server.
class tst_ServerStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data() { PgCluster::addEngineRows(); }
    void init();
    void cleanup();
    // libpq reads PGOPTIONS whenever a connection opens, so a value left in the environment would
    // reach later connections of this process.
    void cleanupTestCase() { qunsetenv("PGOPTIONS"); }

    void aUserAddedThroughOneServerIsSeenByTheOther();
    void theAuditRefusesEveryChange_data();
    void theAuditRefusesEveryChange();
    void exportsOutliveTheServerThatMadeThem();
    void generationsOfAStoppedServerAreStale();
    void oldExportsAreStale();
    void loginLimitsAreSharedAcrossServers();
    void checksOfANameShareOneBucket();
    void aFileOfBeforeTheVersionTableIsUpgraded();
    void schemaIsMadeByInitOnPostgres();
    void aNewerSchemaIsRefused();

private:
    // Upgrade is the default so that the first store() of a test also makes the tables. Tests
    // about the schema itself pass the mode explicitly.
    std::unique_ptr<ServerStore> store(ServerStore::Schema schema = ServerStore::Schema::Upgrade);
    Generation generation(const QString &token, const QString &name) const;
    // A connection of the test's own to the tables, past any server.
    QSqlDatabase tables();

    // Set by init() and dropped by cleanup(). The stores and tables() take their folder and
    // settings from it, so it must exist before either is called.
    std::unique_ptr<EngineDatabase> m_db;
};

// The driver comes from the global rows added in initTestCase_data(), so every test function runs
// once per row. The skip stands before create(), so no database is attempted where PostgreSQL is
// not available.
void tst_ServerStore::init()
{
    QFETCH_GLOBAL(QString, driver);
    REDF_SKIP_WITHOUT_PG(driver);
    m_db = std::make_unique<EngineDatabase>(driver, QStringLiteral("store"));
    const QString error = m_db->create();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    m_db->aimNewConnections();
}

// The file connection is registered under a fixed name and would otherwise outlive the test, still
// pointing at the former folder. On PostgreSQL the name was never added, and Qt then does nothing.
void tst_ServerStore::cleanup()
{
    m_db.reset();
    QSqlDatabase::removeDatabase(QStringLiteral("store-file"));
}

// On PostgreSQL this is the fixture's own connection. On SQLite it is a second connection to the
// same users.db the stores open, and a repeated call replaces the earlier one because the
// connection name is the same.
QSqlDatabase tst_ServerStore::tables()
{
    if (m_db->postgres())
        return m_db->database();
    QSqlDatabase file = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("store-file"));
    file.setDatabaseName(m_db->folder() + QStringLiteral("/users.db"));
    file.open();
    return file;
}

// Returns null when the store does not open, after printing the reason, so callers must check the
// pointer before using it. File and settings are the same in each call; that is what makes two
// stores share their tables.
std::unique_ptr<ServerStore> tst_ServerStore::store(ServerStore::Schema schema)
{
    auto s = std::make_unique<ServerStore>(m_db->folder() + QStringLiteral("/users.db"),
                                           m_db->settings<DatabaseSettings>());
    QString error;
    if (!s->open(error, schema)) {
        qWarning("store: %s", qPrintable(error));
        return nullptr;
    }
    return s;
}

// Only the token and the name vary; the rest is fixed so that tests can compare it, such as size
// 452 and last day 2026-03-31. The user is ana, so a lookup for bia must find nothing. The digest
// merely has the length of a SHA-256 in hex, 64 characters.
Generation tst_ServerStore::generation(const QString &token, const QString &name) const
{
    Generation g;
    g.token = token;
    g.user = QStringLiteral("ana");
    g.name = name;
    g.company = QStringLiteral("01");
    g.tax = QStringLiteral("01");
    g.firstDay = QDate(2026, 1, 1);
    g.lastDay = QDate(2026, 3, 31);
    g.size = 452;
    g.sha256 = QString(64, u'a');
    g.created = QDateTime::currentDateTimeUtc();
    return g;
}

void tst_ServerStore::aUserAddedThroughOneServerIsSeenByTheOther()
{
    const auto one = store();
    const auto other = store();
    QVERIFY(one && other);
    QString error;
    QVERIFY2(one->addUser(
                 {QStringLiteral("ana"), QStringLiteral("$argon2id$x"), true, {QStringLiteral("01")}}, error),
             qPrintable(error));
    const std::optional<UserRecord> seen = other->user(QStringLiteral("ana"));
    QVERIFY(seen);
    QCOMPARE(seen->hash, QStringLiteral("$argon2id$x"));
    QCOMPARE(seen->companies, QStringList{QStringLiteral("01")});
    // The name is already taken through the first server, so the duplicate is refused here as
    // well: the table decides, not what one server remembers.
    QVERIFY(!other->addUser({QStringLiteral("ana"), QStringLiteral("h"), true, {}}, error));
    QVERIFY(other->setEnabled(QStringLiteral("ana"), false, error));
    // Read back through the first server, which must not answer from the state it wrote earlier.
    QVERIFY(!one->user(QStringLiteral("ana"))->enabled);
}

void tst_ServerStore::theAuditRefusesEveryChange_data()
{
    QTest::addColumn<QString>("statement");
    QTest::newRow("update") << QStringLiteral("UPDATE REDFAUDIT SET OUTCOME = 'OK'");
    QTest::newRow("delete") << QStringLiteral("DELETE FROM REDFAUDIT");
    QTest::newRow("truncate") << QStringLiteral("TRUNCATE REDFAUDIT"); // PostgreSQL's; SQLite has none
}

void tst_ServerStore::theAuditRefusesEveryChange()
{
    QFETCH(QString, statement);
    const auto one = store();
    const auto other = store();
    QVERIFY(one && other);
    AuditEntry entry;
    entry.time = QDateTime::currentDateTimeUtc();
    entry.event = QStringLiteral("login");
    entry.user = QStringLiteral("ana");
    entry.outcome = QStringLiteral("refused");
    QString error;
    QVERIFY2(one->append(entry, error), qPrintable(error));
    // The entry shows up on another connection at once, so append() has committed it before
    // returning.
    QCOMPARE(other->audit().size(), 1);

    // Straight through the database, past the server: the database itself refuses.
    QSqlQuery query(tables());
    QVERIFY(!query.exec(statement));
    // The count shows that no row was deleted or truncated, and the outcome below shows that no
    // row was updated. Both are needed because the statements differ in what they would damage.
    QCOMPARE(other->audit().size(), 1);
    QCOMPARE(other->audit().constFirst().outcome, QStringLiteral("refused"));
}

void tst_ServerStore::exportsOutliveTheServerThatMadeThem()
{
    const QString token(32, u'1');
    QString error;
    {
        const auto maker = store();
        QVERIFY(maker);
        QVERIFY2(maker->addExport(token, error), qPrintable(error));
        QVERIFY(!maker->readyExport(token)); // not offered while it is being generated
        QVERIFY2(maker->exportReady(generation(token, QStringLiteral("R1")), error), qPrintable(error));
    } // the server stops

    const auto restarted = store();
    QVERIFY(restarted);
    const std::optional<Generation> found =
        restarted->latestExport(QStringLiteral("ana"), QStringLiteral("R1"));
    QVERIFY(found);
    QCOMPARE(found->token, token);
    QCOMPARE(found->size, 452);
    QCOMPARE(found->lastDay, QDate(2026, 3, 31));
    QVERIFY(!restarted->latestExport(QStringLiteral("bia"), QStringLiteral("R1")));
    // The cutoff is an hour back and the export is new, so age does not count here. That its maker
    // has stopped does not make it stale either, because exportReady() had already finished it.
    QVERIFY(restarted->staleExports(QDateTime::currentDateTimeUtc().addSecs(-3600)).isEmpty());
    QVERIFY(restarted->removeExport(token));
    QVERIFY(!restarted->hasExport(token));
}

// Three unfinished generations are compared: one whose server has gone, one of a server still open
// and one of the asking server. None is an hour old, so only the state of their makers can make
// them stale.
void tst_ServerStore::generationsOfAStoppedServerAreStale()
{
    const QString stopped(32, u'2');
    const QString running(32, u'3');
    const QString mine(32, u'4');
    QString error;
    const auto survivor = store();
    const auto alive = store();
    QVERIFY(survivor && alive);
    {
        // This store is destroyed at the closing brace with its generation never reported ready,
        // as when a server stops halfway.
        const auto gone = store();
        QVERIFY(gone);
        QVERIFY(gone->addExport(stopped, error));
    }
    QVERIFY(alive->addExport(running, error));
    QVERIFY(survivor->addExport(mine, error));
    // A SQLite file is one server's: any other generation in it is from an earlier run. PostgreSQL lets
    // the stopped server's lock go once its session has ended, a moment after the connection closed.
    const QStringList expected = m_db->postgres() ? QStringList{stopped} : QStringList{stopped, running};
    // The comparison is repeated until it holds or times out, since PostgreSQL may end the session
    // a little later. List order counts: the token of 2s comes before that of 3s, and the asking
    // server's own token is never expected.
    QTRY_COMPARE(survivor->staleExports(QDateTime::currentDateTimeUtc().addSecs(-3600)), expected);
}

void tst_ServerStore::oldExportsAreStale()
{
    const auto s = store();
    QVERIFY(s);
    QString error;
    const QString token(32, u'5');
    QVERIFY(s->addExport(token, error));
    QVERIFY(s->exportReady(generation(token, QStringLiteral("R1")), error));
    QVERIFY(s->staleExports(QDateTime::currentDateTimeUtc().addSecs(-60)).isEmpty());
    // Instead of ageing the row, the test moves the cutoff. Sixty seconds back, the export is
    // newer and stays; sixty seconds ahead, the same export is older than the cutoff and is
    // listed.
    QCOMPARE(s->staleExports(QDateTime::currentDateTimeUtc().addSecs(60)), QStringList{token});
}

void tst_ServerStore::loginLimitsAreSharedAcrossServers()
{
    const auto one = store();
    const auto other = store();
    QVERIFY(one && other);
    QString error;
    QVERIFY2(one->setLimited(QStringLiteral("ana"), true, error), qPrintable(error));
    const std::optional<QDateTime> since = other->limitedSince(QStringLiteral("ana"));
    QVERIFY(since && since->isValid());
    // The second server to limit the name keeps the first one's date.
    QVERIFY2(other->setLimited(QStringLiteral("ana"), true, error), qPrintable(error));
    QCOMPARE(one->limitedSince(QStringLiteral("ana")), since);
    QVERIFY(!one->limitedSince(QStringLiteral("bia")));
    QVERIFY2(other->setLimited(QStringLiteral("ana"), false, error), qPrintable(error));
    QVERIFY(!one->limitedSince(QStringLiteral("ana")));
    QVERIFY(!one->setLimited(QStringLiteral("ana"), false, error)); // nothing left to lift
}

void tst_ServerStore::checksOfANameShareOneBucket()
{
    const auto one = store();
    const auto other = store();
    QVERIFY(one && other);
    // No refill within the test: what one server takes, the other cannot.
    const ServerStore::CheckPace pace{3, 1, 3600000};
    QString error;
    QCOMPARE(one->takeCheck(QStringLiteral("ana"), pace, error), 0);
    QCOMPARE(other->takeCheck(QStringLiteral("ana"), pace, error), 0);
    // Asking for the wait takes nothing: after two takes it answers 0, and the third take below
    // still succeeds.
    QCOMPARE(other->checkWaitMs(QStringLiteral("ana"), pace), 0);
    QCOMPARE(one->takeCheck(QStringLiteral("ana"), pace, error), 0);
    const qint64 wait = other->takeCheck(QStringLiteral("ana"), pace, error);
    QVERIFY2(wait > 0, qPrintable(error));
    QVERIFY(one->checkWaitMs(QStringLiteral("ana"), pace) > 0);
    QCOMPARE(other->takeCheck(QStringLiteral("bia"), pace, error), 0); // another name, another bucket
    // A limit set on the name keeps its bucket; the right password empties both.
    QVERIFY(one->setLimited(QStringLiteral("ana"), true, error));
    QVERIFY(other->checkWaitMs(QStringLiteral("ana"), pace) > 0);
    QVERIFY2(other->clearChecks(QStringLiteral("ana"), error), qPrintable(error));
    QCOMPARE(one->takeCheck(QStringLiteral("ana"), pace, error), 0);
    QVERIFY(!one->limitedSince(QStringLiteral("ana")));
    // Quiet buckets go; limited names stay.
    QVERIFY(one->setLimited(QStringLiteral("bia"), true, error));
    // The cutoff lies one millisecond ahead, so even ana's take of a moment ago counts as quiet.
    // Her limit was lifted by clearChecks(), so nothing keeps her row; bia's row stays for its
    // limit, and the query below finds that name alone.
    one->dropQuietChecks(QDateTime::currentMSecsSinceEpoch() + 1);
    QVERIFY(one->limitedSince(QStringLiteral("bia")));
    QSqlQuery query(tables());
    QVERIFY(query.exec(QStringLiteral("SELECT NAME FROM REDFLIMIT ORDER BY NAME")));
    QStringList names;
    while (query.next())
        names.append(query.value(0).toString());
    QCOMPARE(names, QStringList{QStringLiteral("bia")});
}

void tst_ServerStore::aFileOfBeforeTheVersionTableIsUpgraded()
{
    if (m_db->postgres())
        QSKIP("only SQLite files were made before the version table");
    {
        // The tables are written in their early form: no REDFSCHEMA, and a REDFLIMIT with only
        // NAME and SINCE. The rows for ana let the test see that the upgrade keeps data.
        QSqlQuery query(tables());
        for (const char *statement :
             {"CREATE TABLE REDFUSER (NAME TEXT PRIMARY KEY NOT NULL, PWHASH TEXT NOT NULL, ENABLED INTEGER "
              "NOT NULL DEFAULT 1, COMPANIES TEXT NOT NULL DEFAULT '')",
              "INSERT INTO REDFUSER (NAME, PWHASH) VALUES ('ana', 'x')",
              "CREATE TABLE REDFLIMIT (NAME TEXT PRIMARY KEY NOT NULL, SINCE TEXT NOT NULL)",
              "INSERT INTO REDFLIMIT (NAME, SINCE) VALUES ('ana', '2026-03-04T05:06:07Z')"})
            QVERIFY2(query.exec(QLatin1StringView(statement)), qPrintable(query.lastError().text()));
        // The test's connection is closed before the store opens and upgrades the same file.
        QSqlDatabase::database(QStringLiteral("store-file")).close();
    }
    // The file was created by the test's own connection, with default permissions, so they are cut
    // down to the owner's before the store opens it.
    QFile(m_db->folder() + QStringLiteral("/users.db")).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // Use, not Upgrade: on SQLite opening for service must bring the file up to date by itself.
    const auto s = store(ServerStore::Schema::Use);
    QVERIFY(s);
    QCOMPARE(s->schemaVersion(), ServerStore::currentVersion());
    QVERIFY(s->user(QStringLiteral("ana")));
    QCOMPARE(s->limitedSince(QStringLiteral("ana")),
             QDateTime::fromString(QStringLiteral("2026-03-04T05:06:07Z"), Qt::ISODate));
    QString error;
    // The early REDFLIMIT had no columns for a bucket, so a take that succeeds shows that the
    // upgrade also made the table usable for checks. The row already there for ana must not stand
    // in its way.
    QCOMPARE(s->takeCheck(QStringLiteral("ana"), {}, error), 0);
}

void tst_ServerStore::schemaIsMadeByInitOnPostgres()
{
    // The serving server upgrades its own SQLite file; on PostgreSQL only init does, as the tables' owner.
    ServerStore serving(m_db->folder() + QStringLiteral("/users.db"), m_db->settings<DatabaseSettings>());
    QString error;
    const bool opened = serving.open(error, ServerStore::Schema::Use);
    // One expectation for both engines: SQLite opens and PostgreSQL refuses, and there the message
    // must point to init.
    QCOMPARE(opened, !m_db->postgres());
    if (m_db->postgres())
        QVERIFY2(error.contains(QStringLiteral("init")), qPrintable(error));

    const auto first = store(ServerStore::Schema::Upgrade);
    // The second Upgrade finds the schema current. Had it repeated a step, the row count below
    // would exceed currentVersion().
    const auto again = store(ServerStore::Schema::Upgrade);
    QVERIFY(first && again);
    QCOMPARE(again->schemaVersion(), ServerStore::currentVersion());
    QSqlQuery query(tables());
    QVERIFY2(query.exec(QStringLiteral("SELECT COUNT(*) FROM REDFSCHEMA")) && query.next(),
             qPrintable(query.lastError().text()));
    QCOMPARE(query.value(0).toInt(), ServerStore::currentVersion()); // one row per step, each once
    QVERIFY(store(ServerStore::Schema::Use));
}

void tst_ServerStore::aNewerSchemaIsRefused()
{
    // Makes the current schema and closes again at the end of the statement, leaving a table to
    // which a later version can be added.
    QVERIFY(store());
    QSqlQuery query(tables());
    QVERIFY(query.exec(QStringLiteral("INSERT INTO REDFSCHEMA (VERSION, APPLIED) VALUES (%1, 'later')")
                           .arg(ServerStore::currentVersion() + 1)));
    // The forged row is one above what this code knows. Even Upgrade must refuse, since there is
    // no step from a later schema back to this one.
    ServerStore older(m_db->folder() + QStringLiteral("/users.db"), m_db->settings<DatabaseSettings>());
    QString error;
    QVERIFY(!older.open(error, ServerStore::Schema::Upgrade));
    QVERIFY2(error.contains(QStringLiteral("mais novo")), qPrintable(error));
}

QTEST_GUILESS_MAIN(tst_ServerStore)
#include "tst_appserver_store.moc"
