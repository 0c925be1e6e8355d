/*
 * Backs the server's tables with one SQLite file: it opens the file for a named connection,
 * supplies the schema as ordered upgrade steps and picks an instance number. Opening refuses a
 * file that others can reach, and creates a missing one with owner-only permissions before SQLite
 * touches it. The steps and the statement that begins an upgrade are returned as text for the
 * caller to run on a connection opened here.
 */
#include "SqliteStoreEngine.h"

#include "SecretFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <sodium.h>

QString SqliteStoreEngine::where() const
{
    return QStringLiteral("[Users] File %1").arg(m_path);
}

bool SqliteStoreEngine::connect(const QString &connection, QString &error)
{
    const QFileInfo info(m_path);
    if (info.exists() && SecretFile::openToOthers(info)) {
        error = QStringLiteral(
                    "[Users] File %1 pode ser acessado pelo grupo ou por outros usuários; rode: chmod 600 %1")
                    .arg(m_path);
        return false;
    }
    if (!info.exists()) {
        // SQLite would create a missing file with the process's default permissions, so an empty
        // one is made first; SQLite accepts an empty file as a new database. WriteOnly truncates,
        // which is harmless only inside this branch, where no file existed.
        QFile file(m_path);
        if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)) {
            error = QStringLiteral("[Users] File %1 não pôde ser criado: %2").arg(m_path, file.errorString());
            return false;
        }
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(m_path);
    if (!db.open()) {
        error = QStringLiteral("[Users] File %1 não pôde ser aberto: %2").arg(m_path, db.lastError().text());
        return false;
    }
    QSqlQuery query(db);
    query.exec(QStringLiteral("PRAGMA busy_timeout = 5000"));
    // An audit line per refused login must stay cheap under a flood: no sync of the whole file each.
    query.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    // With WAL, NORMAL syncs at checkpoints rather than at each commit: a power cut may lose the
    // latest commits but does not corrupt the database. Unlike the journal mode, this setting is
    // not kept in the file.
    query.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
    return true;
}

// Version 1 is what files made before the version table hold; every step may meet its tables already there.
QList<QStringList> SqliteStoreEngine::steps() const
{
    // The position in the list is the version: the first inner list goes from 0 to 1, the second
    // from 1 to 2, so a new step belongs at the end. The second rebuilds REDFLIMIT because
    // SQLite's ALTER TABLE cannot simply make SINCE nullable: rows are copied with TOKENS and
    // REFILLED at 0, and the old table is dropped before the new one takes its name.
    return {
        {
            QStringLiteral("CREATE TABLE IF NOT EXISTS REDFSCHEMA (VERSION INTEGER PRIMARY KEY NOT NULL, "
                           "APPLIED TEXT NOT NULL)"),
            QStringLiteral(
                "CREATE TABLE IF NOT EXISTS REDFUSER (NAME TEXT PRIMARY KEY NOT NULL, PWHASH TEXT NOT "
                "NULL, ENABLED INTEGER NOT NULL DEFAULT 1, COMPANIES TEXT NOT NULL DEFAULT '')"),
            QStringLiteral(
                "CREATE TABLE IF NOT EXISTS REDFAUDIT (ID INTEGER PRIMARY KEY AUTOINCREMENT, TIME TEXT "
                "NOT NULL, EVENT TEXT NOT NULL, USERNAME TEXT, PEER TEXT, COMPANY TEXT, TAX TEXT, "
                "REGISTRATION TEXT, FIRSTDAY TEXT, LASTDAY TEXT, FILENAME TEXT, SIZE INTEGER, SHA256 "
                "TEXT, OUTCOME TEXT)"),
            QStringLiteral(
                "CREATE TABLE IF NOT EXISTS REDFLIMIT (NAME TEXT PRIMARY KEY NOT NULL, SINCE TEXT NOT NULL)"),
            QStringLiteral("CREATE TRIGGER IF NOT EXISTS REDFAUDIT_NO_UPDATE BEFORE UPDATE ON REDFAUDIT "
                           "BEGIN SELECT RAISE(ABORT, 'the audit is append-only'); END"),
            QStringLiteral("CREATE TRIGGER IF NOT EXISTS REDFAUDIT_NO_DELETE BEFORE DELETE ON REDFAUDIT "
                           "BEGIN SELECT RAISE(ABORT, 'the audit is append-only'); END"),
        },
        {
            QStringLiteral(
                "CREATE TABLE IF NOT EXISTS REDFEXPORT (TOKEN TEXT PRIMARY KEY NOT NULL, STATE TEXT NOT "
                "NULL, INSTANCE INTEGER NOT NULL, CREATED TEXT NOT NULL, USERNAME TEXT, FILENAME "
                "TEXT, COMPANY TEXT, TAX TEXT, REGISTRATION TEXT, FIRSTDAY TEXT, LASTDAY TEXT, SIZE "
                "INTEGER, SHA256 TEXT)"),
            QStringLiteral(
                "CREATE INDEX IF NOT EXISTS IX_REDFEXPORT_OWNER ON REDFEXPORT (USERNAME, FILENAME)"),
            // The limits per user name gain the checks' bucket, which every server sharing the file draws on.
            QStringLiteral("CREATE TABLE REDFLIMIT_NEW (NAME TEXT PRIMARY KEY NOT NULL, SINCE TEXT, TOKENS "
                           "INTEGER NOT NULL, REFILLED INTEGER NOT NULL)"),
            QStringLiteral("INSERT INTO REDFLIMIT_NEW (NAME, SINCE, TOKENS, REFILLED) SELECT NAME, SINCE, 0, "
                           "0 FROM REDFLIMIT"),
            QStringLiteral("DROP TABLE REDFLIMIT"),
            QStringLiteral("ALTER TABLE REDFLIMIT_NEW RENAME TO REDFLIMIT"),
        },
    };
}

QStringList SqliteStoreEngine::beginUpgrade() const
{
    // IMMEDIATE takes the write lock at the start. A plain BEGIN would wait until the first write,
    // letting two upgraders read the same version before either changed it.
    return {QStringLiteral("BEGIN IMMEDIATE")};
}

bool SqliteStoreEngine::claimInstance(QSqlDatabase &, qint64 &instance, QString &)
{
    // The draw is 0 to 0x7ffffffe, so adding 1 gives 1 to 2147483647: never 0, and within a signed
    // 32-bit integer. Nothing is written to the database.
    instance = qint64(randombytes_uniform(0x7fffffff)) + 1;
    return true;
}
