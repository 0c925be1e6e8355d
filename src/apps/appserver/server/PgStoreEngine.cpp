/*
 * Opens the PostgreSQL connection, supplies the statements that build the tables, and tells
 * running servers apart by advisory locks. The locks use two keys: LockSpace, then 0 for an
 * upgrade or an instance number from 1 up. claimInstance leaves its lock held by the connection,
 * and instanceAlive tests a number by trying to take that same lock. The connection that claimed a
 * number must therefore stay open while the server uses it.
 */
#include "PgStoreEngine.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <sodium.h>

namespace {

// The first key of the advisory locks this server takes ("REDF"), so that they stay apart from others'.
constexpr int LockSpace = 0x52454446;
constexpr int ClaimAttempts = 8;

QString lockCall(const char *function)
{
    return QStringLiteral("SELECT %1(%2, ?)").arg(QLatin1StringView(function)).arg(LockSpace);
}

} // namespace

QString PgStoreEngine::where() const
{
    return QStringLiteral("PostgreSQL %1 at %2:%3")
        .arg(m_database.name, m_database.host.isEmpty() ? QStringLiteral("localhost") : m_database.host)
        .arg(m_database.port > 0 ? m_database.port : 5432);
}

bool PgStoreEngine::connect(const QString &connection, QString &error)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
    db.setDatabaseName(m_database.name);
    if (!m_database.host.isEmpty())
        db.setHostName(m_database.host);
    // A port of 0 or less is left to the driver, as is an empty host; where shows 5432 and
    // localhost for them.
    if (m_database.port > 0)
        db.setPort(m_database.port);
    db.setUserName(m_database.user);
    db.setPassword(m_database.password);
    db.setConnectOptions(QStringLiteral("connect_timeout=10;application_name=redf-appserver"));
    if (!db.open()) {
        error = QStringLiteral("%1 não pôde ser aberto: %2").arg(where(), db.lastError().text());
        return false;
    }
    return true;
}

// The audit takes inserts and reads only: a trigger refuses every change, deletion and truncation, for
// any role, and the serving role is granted no more than INSERT and SELECT on it.
QList<QStringList> PgStoreEngine::steps() const
{
    // Each inner list is one step, its statements in order of need: the trigger function before
    // the triggers that call it, REDFEXPORT before its index.
    return {
        {
            QStringLiteral("CREATE TABLE REDFSCHEMA (VERSION INTEGER PRIMARY KEY, APPLIED TEXT NOT NULL)"),
            QStringLiteral("CREATE TABLE REDFUSER (NAME VARCHAR(64) PRIMARY KEY, PWHASH TEXT NOT NULL, "
                           "ENABLED INTEGER NOT NULL DEFAULT 1, COMPANIES TEXT NOT NULL DEFAULT '')"),
            QStringLiteral(
                "CREATE TABLE REDFAUDIT (ID BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY, TIME TEXT "
                "NOT NULL, EVENT TEXT NOT NULL, USERNAME TEXT, PEER TEXT, COMPANY TEXT, TAX TEXT, "
                "REGISTRATION TEXT, FIRSTDAY TEXT, LASTDAY TEXT, FILENAME TEXT, SIZE BIGINT, SHA256 "
                "TEXT, OUTCOME TEXT)"),
            QStringLiteral("CREATE FUNCTION REDFAUDIT_APPEND_ONLY() RETURNS trigger LANGUAGE plpgsql AS "
                           "$$BEGIN RAISE EXCEPTION 'the audit is append-only'; END$$"),
            QStringLiteral("CREATE TRIGGER REDFAUDIT_NO_CHANGE BEFORE UPDATE OR DELETE ON REDFAUDIT "
                           "FOR EACH ROW EXECUTE FUNCTION REDFAUDIT_APPEND_ONLY()"),
            QStringLiteral("CREATE TRIGGER REDFAUDIT_NO_TRUNCATE BEFORE TRUNCATE ON REDFAUDIT "
                           "FOR EACH STATEMENT EXECUTE FUNCTION REDFAUDIT_APPEND_ONLY()"),
        },
        {
            QStringLiteral(
                "CREATE TABLE REDFEXPORT (TOKEN VARCHAR(32) PRIMARY KEY, STATE TEXT NOT NULL, INSTANCE "
                "BIGINT NOT NULL, CREATED TEXT NOT NULL, USERNAME TEXT, FILENAME TEXT, COMPANY TEXT, "
                "TAX TEXT, REGISTRATION TEXT, FIRSTDAY TEXT, LASTDAY TEXT, SIZE BIGINT, SHA256 TEXT)"),
            QStringLiteral("CREATE INDEX IX_REDFEXPORT_OWNER ON REDFEXPORT (USERNAME, FILENAME)"),
            // The limits per user name (any name a desk sends, so not only the users') and the bucket
            // of their checks, which every server draws on.
            QStringLiteral("CREATE TABLE REDFLIMIT (NAME TEXT PRIMARY KEY, SINCE TEXT, TOKENS BIGINT NOT "
                           "NULL, REFILLED BIGINT NOT NULL)"),
        },
    };
}

QStringList PgStoreEngine::beginUpgrade() const
{
    // The lock belongs to the transaction, so BEGIN must come first; a second upgrade waits until
    // the first one commits or rolls back.
    return {QStringLiteral("BEGIN"), QStringLiteral("SELECT pg_advisory_xact_lock(%1, 0)").arg(LockSpace)};
}

bool PgStoreEngine::claimInstance(QSqlDatabase &db, qint64 &instance, QString &error)
{
    QSqlQuery query(db);
    for (int attempt = 0; attempt < ClaimAttempts; ++attempt) {
        // randombytes_uniform yields 0 to 0x7ffffffe, so candidates run from 1 to 0x7fffffff: they
        // fit the lock's 32-bit key and leave 0 to the upgrade.
        const int candidate = int(randombytes_uniform(0x7fffffff)) + 1;
        query.prepare(lockCall("pg_try_advisory_lock"));
        query.addBindValue(candidate);
        // A failed query ends the search; a number held by another session just returns false and
        // leads to the next candidate.
        if (!query.exec() || !query.next()) {
            error = QStringLiteral("%1: %2").arg(where(), query.lastError().text());
            return false;
        }
        if (query.value(0).toBool()) {
            instance = candidate;
            return true;
        }
    }
    error = QStringLiteral("%1: nenhum número de instância livre").arg(where());
    return false;
}

bool PgStoreEngine::instanceAlive(QSqlDatabase &db, qint64 instance) const
{
    // PostgreSQL grants a session a lock it already holds, so the answer is meaningful for numbers
    // claimed on other connections.
    QSqlQuery query(db);
    query.prepare(lockCall("pg_try_advisory_lock"));
    query.addBindValue(int(instance));
    if (!query.exec() || !query.next())
        return true; // when in doubt, leave its exports alone
    if (!query.value(0).toBool())
        return true;
    // The lock was free, so its holder is gone. It is given back at once, or this connection would
    // make the number look alive to other servers.
    query.prepare(lockCall("pg_advisory_unlock"));
    query.addBindValue(int(instance));
    query.exec();
    return false;
}
