/*
 * Stores the server's users, audit trail, exports and login limits in SQL tables, with PostgreSQL
 * or SQLite chosen behind a StoreEngine. open has to succeed before the other calls: it connects,
 * brings the tables to the version this build knows and claims the instance number that marks
 * exports in progress. An export row goes from 'generating' to 'ready' and is deleted later, while
 * staleExports picks out the rows that are due. One limit table serves both as a list of slowed
 * names and as a token bucket for password checks. Lookups report a failed query as an empty
 * result, whereas most changes return false with an error text.
 */
#include "ServerStore.h"

#include "PgStoreEngine.h"
#include "SqliteStoreEngine.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <algorithm>

namespace {

// generationFrom reads these columns by position, so a column added, removed or moved here needs
// the same change there.
const QString ExportColumns = QStringLiteral(
    "TOKEN, USERNAME, FILENAME, COMPANY, TAX, REGISTRATION, FIRSTDAY, LASTDAY, SIZE, SHA256, CREATED");

// Empty text gives an empty list, which UserRecord::mayExport takes as permission for every
// company; "1,,2" gives just 1 and 2.
QStringList companyList(const QString &text)
{
    return text.split(u',', Qt::SkipEmptyParts);
}

// The query must stand on a row whose columns are NAME, PWHASH, ENABLED, COMPANIES in that order,
// as user and users select them.
UserRecord userFrom(const QSqlQuery &query)
{
    UserRecord user;
    user.name = query.value(0).toString();
    user.hash = query.value(1).toString();
    user.enabled = query.value(2).toInt() != 0;
    user.companies = companyList(query.value(3).toString());
    return user;
}

// An invalid day becomes a null string, which Qt binds as SQL NULL; reading it back yields an
// invalid QDate again.
QString dayText(const QDate &day)
{
    return day.isValid() ? day.toString(Qt::ISODate) : QString();
}

// UTC with milliseconds gives text of one fixed shape, so comparing two strings compares the
// times: 10:00 at UTC-3 is stored as 13:00:00.000Z. staleExports and the ORDER BY CREATED in
// latestExport rely on this.
QString timeText(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// Indexes follow ExportColumns, and the query must already stand on a row. INSTANCE and STATE are
// left out because callers select ready exports.
Generation generationFrom(const QSqlQuery &query)
{
    Generation g;
    g.token = query.value(0).toString();
    g.user = query.value(1).toString();
    g.name = query.value(2).toString();
    g.company = query.value(3).toString();
    g.tax = query.value(4).toString();
    g.registration = query.value(5).toString();
    g.firstDay = QDate::fromString(query.value(6).toString(), Qt::ISODate);
    g.lastDay = QDate::fromString(query.value(7).toString(), Qt::ISODate);
    g.size = query.value(8).toLongLong();
    g.sha256 = query.value(9).toString();
    g.created = QDateTime::fromString(query.value(10).toString(), Qt::ISODateWithMs);
    return g;
}

constexpr qint64 Micro = 1000000; // a bucket counts millionths of a check, so that it compares exactly
// Bounds the retries in takeCheck when other servers keep changing the same row.
constexpr int TakeAttempts = 8;

// The bucket refilled up to now, in millionths.
qint64 refilled(qint64 tokens, qint64 since, qint64 now, const ServerStore::CheckPace &pace)
{
    // A clock set back, or another server's clock running ahead, would make this negative and
    // drain the bucket; it then counts as no time passed.
    const qint64 elapsed = std::max<qint64>(0, now - since);
    // With 30 checks a minute and a minute of 60000 ms, 1000 ms gain 500000 millionths, half a
    // check. Doubles keep the product from overflowing when since is 0 and elapsed is the whole
    // time since the epoch.
    const double gained = double(elapsed) * double(pace.perMinute) * double(Micro) / double(pace.minuteMs);
    // The cap at burst means a long quiet spell never saves up more than one full bucket.
    return qint64(std::min<double>(double(pace.burst) * double(Micro), double(tokens) + gained));
}

// Milliseconds until the bucket holds one whole check, or 0 if it does already. pace.perMinute and
// pace.minuteMs must be positive, since both end up as divisors.
qint64 waitFor(qint64 tokens, const ServerStore::CheckPace &pace)
{
    if (tokens >= Micro)
        return 0;
    const double perMs = double(pace.perMinute) * double(Micro) / double(pace.minuteMs);
    // The extra millisecond makes up for the fraction cut off by the cast, so a caller who waits
    // this long isn't early. At 30 a minute the gain is 500 per ms; with 250000 in the bucket
    // 750000 are lacking, which gives 1500 + 1 = 1501 ms.
    return qint64(double(Micro - tokens) / perMs) + 1;
}

// Executes an already prepared and bound query; error is touched only on failure.
bool run(QSqlQuery &query, QString &error)
{
    if (query.exec())
        return true;
    error = query.lastError().text();
    return false;
}

// Every driver name other than QPSQL leads to SQLite in usersFile, so the server's own tables
// follow the main database only when that is PostgreSQL.
std::unique_ptr<StoreEngine> engineFor(const QString &usersFile, const DatabaseSettings &database)
{
    if (database.driver == u"QPSQL")
        return std::make_unique<PgStoreEngine>(database);
    return std::make_unique<SqliteStoreEngine>(usersFile);
}

} // namespace

// Qt registers connections by name for the whole process, so the UUID keeps two stores from
// replacing each other's connection.
ServerStore::ServerStore(const QString &usersFile, const DatabaseSettings &database)
    : m_engine(engineFor(usersFile, database)),
      m_connection(QStringLiteral("redf-store-") + QUuid::createUuid().toString())
{
}

ServerStore::~ServerStore()
{
    if (QSqlDatabase::contains(m_connection)) {
        // The QSqlDatabase handle is a temporary that is gone by the end of this statement.
        // removeDatabase must not run while a handle is alive, or Qt warns that the connection is
        // still in use.
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

// The version is the number of SQLite upgrade steps. open compares PostgreSQL tables with the same
// number, so both engines must list equally many steps.
int ServerStore::currentVersion()
{
    return int(SqliteStoreEngine(QString()).steps().size());
}

QString ServerStore::where() const
{
    return m_engine->where();
}

// Passing false stops Qt from silently reopening a closed connection; the queries then fail and
// their callers report it.
QSqlDatabase ServerStore::database() const
{
    return QSqlDatabase::database(m_connection, false);
}

bool ServerStore::open(QString &error, Schema schema)
{
    if (!m_engine->connect(m_connection, error) || !readVersion(error))
        return false;
    // Tables from a newer server are refused before anything is written, because this build can't
    // know what their later steps changed.
    if (m_version > currentVersion()) {
        error = QStringLiteral("%1: as tabelas do servidor estão na versão %2, feita por um redf-appserver "
                               "mais novo (este conhece a versão %3)")
                    .arg(where())
                    .arg(m_version)
                    .arg(currentVersion());
        return false;
    }
    if (m_version < currentVersion()) {
        // With Schema::Use, an engine that doesn't upgrade on opening gets an error telling the
        // operator to run init under the role that owns the tables. In the other cases the upgrade
        // runs right here.
        if (schema == Schema::Use && !m_engine->upgradesWhenOpened()) {
            error =
                QStringLiteral("%1: as tabelas do servidor estão na versão %2, este servidor precisa da %3; "
                               "rode redf-appserver --config ARQUIVO init com o papel dono delas")
                    .arg(where())
                    .arg(m_version)
                    .arg(currentVersion());
            return false;
        }
        if (!upgrade(error))
            return false;
    }
    QSqlDatabase db = database();
    // Claimed last, once the tables are at the current version; addExport and staleExports use
    // m_instance afterwards.
    return m_engine->claimInstance(db, m_instance, error);
}

// Sets m_version from the database. It is called again inside the upgrade's transaction, so it
// must use this same connection.
bool ServerStore::readVersion(QString &error)
{
    QSqlQuery query(database());
    if (!query.exec(m_engine->versionTableQuery()) || !query.next()) {
        error = QStringLiteral("%1: %2").arg(where(), query.lastError().text());
        return false;
    }
    // No version table means a database not set up yet: version 0, from which upgrade runs every
    // step.
    if (!query.value(0).toBool()) {
        m_version = 0;
        return true;
    }
    if (!query.exec(QStringLiteral("SELECT MAX(VERSION) FROM REDFSCHEMA")) || !query.next()) {
        error = QStringLiteral("%1: %2").arg(where(), query.lastError().text());
        return false;
    }
    // MAX over a table without rows is NULL, which toInt turns into 0 as well.
    m_version = query.value(0).toInt();
    return true;
}

// Each step and its version row commit together; a concurrent upgrade waits, then finds nothing to do.
bool ServerStore::upgrade(QString &error)
{
    QSqlDatabase db = database();
    QSqlQuery query(db);
    // The error text is taken before ROLLBACK, since running another statement on the query
    // replaces its lastError.
    const auto failed = [&](const QString &what) {
        error = QStringLiteral("%1: %2: %3").arg(where(), what, query.lastError().text());
        query.exec(QStringLiteral("ROLLBACK"));
        return false;
    };
    const QList<QStringList> steps = m_engine->steps();
    while (m_version < steps.size()) {
        // The engine opens the transaction here, and the version is read again only afterwards:
        // another server may have upgraded between open's reading and this point.
        for (const QString &statement : m_engine->beginUpgrade()) {
            if (!query.exec(statement))
                return failed(statement);
        }
        // readVersion has already filled in error, so the transaction is just rolled back instead
        // of going through failed.
        if (!readVersion(error)) {
            query.exec(QStringLiteral("ROLLBACK"));
            return false;
        }
        // Someone else has finished the upgrade; the COMMIT merely ends the transaction that was
        // begun for it.
        if (m_version >= steps.size())
            return query.exec(QStringLiteral("COMMIT")) || failed(QStringLiteral("COMMIT"));
        // The step at index n leads from version n to n + 1: at version 2, steps.at(2) runs and
        // the row below records 3.
        for (const QString &statement : steps.at(m_version)) {
            if (!query.exec(statement))
                return failed(statement);
        }
        query.prepare(QStringLiteral("INSERT INTO REDFSCHEMA (VERSION, APPLIED) VALUES (?, ?)"));
        query.addBindValue(m_version + 1);
        query.addBindValue(timeText(QDateTime::currentDateTimeUtc()));
        if (!query.exec())
            return failed(QStringLiteral("version row"));
        if (!query.exec(QStringLiteral("COMMIT")))
            return failed(QStringLiteral("COMMIT"));
        // Raised only after the COMMIT, so m_version never runs ahead of what the database holds.
        ++m_version;
    }
    return true;
}

// nullopt covers both an unknown name and a failed query; callers can't tell them apart.
std::optional<UserRecord> ServerStore::user(const QString &name) const
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT NAME, PWHASH, ENABLED, COMPANIES FROM REDFUSER WHERE NAME = ?"));
    query.addBindValue(name);
    if (!query.exec() || !query.next())
        return std::nullopt;
    return userFrom(query);
}

QList<UserRecord> ServerStore::users() const
{
    QList<UserRecord> all;
    QSqlQuery query(database());
    if (!query.exec(QStringLiteral("SELECT NAME, PWHASH, ENABLED, COMPANIES FROM REDFUSER ORDER BY NAME")))
        return all;
    while (query.next())
        all.append(userFrom(query));
    return all;
}

bool ServerStore::addUser(const UserRecord &user, QString &error)
{
    // Asked first for the sake of a readable message; an insert that fails in spite of it still
    // reports the database's own error.
    if (this->user(user.name)) {
        error = QStringLiteral("o usuário %1 já existe").arg(user.name);
        return false;
    }
    QSqlQuery query(database());
    // Joining an empty company list gives a null string, which would be bound as NULL; COALESCE
    // stores empty text in its place.
    query.prepare(QStringLiteral(
        "INSERT INTO REDFUSER (NAME, PWHASH, ENABLED, COMPANIES) VALUES (?, ?, ?, COALESCE(?, ''))"));
    query.addBindValue(user.name);
    query.addBindValue(user.hash);
    query.addBindValue(user.enabled ? 1 : 0);
    query.addBindValue(user.companies.join(u','));
    return run(query, error);
}

bool ServerStore::setEnabled(const QString &name, bool enabled, QString &error)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("UPDATE REDFUSER SET ENABLED = ? WHERE NAME = ?"));
    query.addBindValue(enabled ? 1 : 0);
    query.addBindValue(name);
    if (!run(query, error))
        return false;
    // An UPDATE that matches no row still succeeds in SQL, so the affected count is what reveals
    // an unknown name.
    if (query.numRowsAffected() != 1) {
        error = QStringLiteral("usuário %1 não cadastrado").arg(name);
        return false;
    }
    return true;
}

// Inserts one row and nothing here updates or deletes audit rows. The values are bound by
// position, so their order must follow the column list.
bool ServerStore::append(const AuditEntry &e, QString &error)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral(
        "INSERT INTO REDFAUDIT (TIME, EVENT, USERNAME, PEER, COMPANY, TAX, REGISTRATION, FIRSTDAY, LASTDAY, "
        "FILENAME, SIZE, SHA256, OUTCOME) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    query.addBindValue(e.time.toUTC().toString(Qt::ISODate));
    query.addBindValue(e.event);
    query.addBindValue(e.user);
    query.addBindValue(e.peer);
    query.addBindValue(e.company);
    query.addBindValue(e.tax);
    query.addBindValue(e.registration);
    query.addBindValue(dayText(e.firstDay));
    query.addBindValue(dayText(e.lastDay));
    query.addBindValue(e.file);
    // A negative size, meaning no file, is stored as NULL, and audit turns it back into -1; a real
    // size of 0 stays distinct.
    query.addBindValue(e.size >= 0 ? QVariant(e.size) : QVariant());
    query.addBindValue(e.sha256);
    query.addBindValue(e.outcome);
    return run(query, error);
}

// An invalid since means no lower limit. Times are stored in whole seconds, so ordering by ID
// keeps entries of the same second in a steady order.
QList<AuditEntry> ServerStore::audit(const QDateTime &since) const
{
    QList<AuditEntry> entries;
    QSqlQuery query(database());
    query.prepare(QStringLiteral(
        "SELECT TIME, EVENT, USERNAME, PEER, COMPANY, TAX, REGISTRATION, FIRSTDAY, LASTDAY, FILENAME, SIZE, "
        "SHA256, OUTCOME FROM REDFAUDIT WHERE TIME >= COALESCE(?, '') ORDER BY ID"));
    query.addBindValue(since.isValid() ? since.toUTC().toString(Qt::ISODate) : QString());
    if (!query.exec())
        return entries;
    while (query.next()) {
        AuditEntry e;
        e.time = QDateTime::fromString(query.value(0).toString(), Qt::ISODate);
        e.event = query.value(1).toString();
        e.user = query.value(2).toString();
        e.peer = query.value(3).toString();
        e.company = query.value(4).toString();
        e.tax = query.value(5).toString();
        e.registration = query.value(6).toString();
        e.firstDay = QDate::fromString(query.value(7).toString(), Qt::ISODate);
        e.lastDay = QDate::fromString(query.value(8).toString(), Qt::ISODate);
        e.file = query.value(9).toString();
        e.size = query.value(10).isNull() ? -1 : query.value(10).toLongLong();
        e.sha256 = query.value(11).toString();
        e.outcome = query.value(12).toString();
        entries.append(e);
    }
    return entries;
}

// Creates the row before there is a file. The instance number lets other servers find out, through
// staleExports, whether the one generating it is still running.
bool ServerStore::addExport(const QString &token, QString &error)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral(
        "INSERT INTO REDFEXPORT (TOKEN, STATE, INSTANCE, CREATED) VALUES (?, 'generating', ?, ?)"));
    query.addBindValue(token);
    query.addBindValue(m_instance);
    query.addBindValue(timeText(QDateTime::currentDateTimeUtc()));
    return run(query, error);
}

// Needs the row made by addExport; if it has been removed meanwhile, no row changes and the call
// fails. CREATED is overwritten with g.created, so the export's age counts from its completion
// instead of its start.
bool ServerStore::exportReady(const Generation &g, QString &error)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral(
        "UPDATE REDFEXPORT SET STATE = 'ready', USERNAME = ?, FILENAME = ?, COMPANY = ?, TAX = ?, "
        "REGISTRATION = ?, FIRSTDAY = ?, LASTDAY = ?, SIZE = ?, SHA256 = ?, CREATED = ? WHERE TOKEN = ?"));
    query.addBindValue(g.user);
    query.addBindValue(g.name);
    query.addBindValue(g.company);
    query.addBindValue(g.tax);
    query.addBindValue(g.registration);
    query.addBindValue(dayText(g.firstDay));
    query.addBindValue(dayText(g.lastDay));
    query.addBindValue(g.size);
    query.addBindValue(g.sha256);
    query.addBindValue(timeText(g.created));
    query.addBindValue(g.token);
    if (!run(query, error))
        return false;
    if (query.numRowsAffected() != 1) {
        error = QStringLiteral("no export %1").arg(g.token);
        return false;
    }
    return true;
}

std::optional<Generation> ServerStore::readyExport(const QString &token) const
{
    QSqlQuery query(database());
    query.prepare(
        QStringLiteral("SELECT %1 FROM REDFEXPORT WHERE TOKEN = ? AND STATE = 'ready'").arg(ExportColumns));
    query.addBindValue(token);
    if (!query.exec() || !query.next())
        return std::nullopt;
    return generationFrom(query);
}

// The same user can generate one file name repeatedly; the newest ready one wins, and TOKEN
// settles equal times so that the answer stays the same between calls.
std::optional<Generation> ServerStore::latestExport(const QString &user, const QString &name) const
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT %1 FROM REDFEXPORT WHERE USERNAME = ? AND FILENAME = ? AND STATE = "
                                 "'ready' ORDER BY CREATED DESC, TOKEN")
                      .arg(ExportColumns));
    query.addBindValue(user);
    query.addBindValue(name);
    if (!query.exec() || !query.next())
        return std::nullopt;
    return generationFrom(query);
}

// Counts a row in either state, so the folder of an export still being generated is recognised
// too.
bool ServerStore::hasExport(const QString &token) const
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT 1 FROM REDFEXPORT WHERE TOKEN = ?"));
    query.addBindValue(token);
    // A store that cannot answer keeps the folder: deleting a live export is the worse mistake.
    return !query.exec() || query.next();
}

// Removing a token that has no row also returns true; false means that the statement itself
// failed.
bool ServerStore::removeExport(const QString &token)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("DELETE FROM REDFEXPORT WHERE TOKEN = ?"));
    query.addBindValue(token);
    return query.exec();
}

// Lists tokens to clean up and deletes nothing itself. Age applies to exports in both states; an
// unfinished one is listed earlier if the instance that owned it is gone.
QStringList ServerStore::staleExports(const QDateTime &limit) const
{
    QStringList tokens;
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT TOKEN, STATE, INSTANCE, CREATED FROM REDFEXPORT ORDER BY TOKEN"));
    if (!query.exec())
        return tokens;
    QSqlDatabase db = database();
    const QString before = timeText(limit);
    while (query.next()) {
        const qint64 owner = query.value(2).toLongLong();
        const bool old = query.value(3).toString() < before;
        // An unfinished export of this very instance is never taken as abandoned. The order of the
        // tests also saves asking the engine about ready exports.
        const bool abandoned = query.value(1).toString() == u"generating" && owner != m_instance &&
                               !m_engine->instanceAlive(db, owner);
        if (old || abandoned)
            tokens.append(query.value(0).toString());
    }
    return tokens;
}

QList<Generation> ServerStore::readyExports() const
{
    QList<Generation> all;
    QSqlQuery query(database());
    if (!query.exec(QStringLiteral("SELECT %1 FROM REDFEXPORT WHERE STATE = 'ready' ORDER BY TOKEN")
                        .arg(ExportColumns)))
        return all;
    while (query.next())
        all.append(generationFrom(query));
    return all;
}

// A non-null SINCE is what marks a name as limited; rows with a null SINCE are plain buckets made
// by takeCheck.
bool ServerStore::setLimited(const QString &name, bool limited, QString &error)
{
    QSqlQuery query(database());
    if (limited) {
        // The first server to limit the name dates it; a full bucket for a name new to the table.
        query.prepare(
            QStringLiteral("INSERT INTO REDFLIMIT (NAME, SINCE, TOKENS, REFILLED) VALUES (?, ?, 0, 0) "
                           "ON CONFLICT (NAME) DO UPDATE SET SINCE = COALESCE(REDFLIMIT.SINCE, "
                           "EXCLUDED.SINCE)"));
        query.addBindValue(name);
        query.addBindValue(QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    } else {
        // Lifting drops the bucket along with the limit, so the name starts full again. The SINCE
        // test makes a name with just a bucket count as not limited.
        query.prepare(QStringLiteral("DELETE FROM REDFLIMIT WHERE NAME = ? AND SINCE IS NOT NULL"));
        query.addBindValue(name);
    }
    if (!run(query, error))
        return false;
    if (!limited && query.numRowsAffected() != 1) {
        error = QStringLiteral("no limit on %1").arg(name);
        return false;
    }
    return true;
}

std::optional<QDateTime> ServerStore::limitedSince(const QString &name) const
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT SINCE FROM REDFLIMIT WHERE NAME = ? AND SINCE IS NOT NULL"));
    query.addBindValue(name);
    if (!query.exec() || !query.next())
        return std::nullopt;
    return QDateTime::fromString(query.value(0).toString(), Qt::ISODate);
}

std::optional<ServerStore::Bucket> ServerStore::bucket(const QString &name) const
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT TOKENS, REFILLED FROM REDFLIMIT WHERE NAME = ?"));
    query.addBindValue(name);
    if (!query.exec() || !query.next())
        return std::nullopt;
    return Bucket{query.value(0).toLongLong(), query.value(1).toLongLong()};
}

// Only looks at the bucket and takes nothing, so a check may still be refused by takeCheck
// afterwards. A name without a row has a full bucket.
qint64 ServerStore::checkWaitMs(const QString &name, const CheckPace &pace) const
{
    const std::optional<Bucket> b = bucket(name);
    if (!b)
        return 0;
    return waitFor(refilled(b->tokens, b->refilled, QDateTime::currentMSecsSinceEpoch(), pace), pace);
}

// Read, then change only what was read: of two servers taking the last check at once, one takes it.
qint64 ServerStore::takeCheck(const QString &name, const CheckPace &pace, QString &error)
{
    QSqlQuery query(database());
    for (int attempt = 0; attempt < TakeAttempts; ++attempt) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const std::optional<Bucket> b = bucket(name);
        if (!b) {
            // The first check creates the row with one check already spent: a burst of 5 stores
            // 4000000. If another server inserts it first, no row is affected and the loop reads
            // that row instead.
            query.prepare(
                QStringLiteral("INSERT INTO REDFLIMIT (NAME, SINCE, TOKENS, REFILLED) VALUES (?, NULL, "
                               "?, ?) ON CONFLICT (NAME) DO NOTHING"));
            query.addBindValue(name);
            query.addBindValue(qint64(pace.burst - 1) * Micro);
            query.addBindValue(now);
        } else {
            const qint64 tokens = refilled(b->tokens, b->refilled, now, pace);
            if (const qint64 wait = waitFor(tokens, pace); wait > 0)
                return wait;
            // Matching the old TOKENS and REFILLED makes the update fail to find its row if anyone
            // changed it since the read; the loop then starts over with fresh values. SINCE is
            // left alone, so a limit stays in force.
            query.prepare(QStringLiteral("UPDATE REDFLIMIT SET TOKENS = ?, REFILLED = ? WHERE NAME = ? AND "
                                         "TOKENS = ? AND REFILLED = ?"));
            query.addBindValue(tokens - Micro);
            query.addBindValue(now);
            query.addBindValue(name);
            query.addBindValue(b->tokens);
            query.addBindValue(b->refilled);
        }
        if (!run(query, error))
            return -1;
        if (query.numRowsAffected() == 1)
            return 0;
    }
    return 1; // others took them all meanwhile: look again shortly
}

// Deletes the row whether or not the name is limited, so a limit goes with the bucket; having no
// row is no error.
bool ServerStore::clearChecks(const QString &name, QString &error)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("DELETE FROM REDFLIMIT WHERE NAME = ?"));
    query.addBindValue(name);
    return run(query, error);
}

// before is in milliseconds since the epoch. A dropped bucket counts as full, so before should lie
// at least a full refill back: 5 checks at 10 a minute need 30 seconds. Limited names are kept.
void ServerStore::dropQuietChecks(qint64 before)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("DELETE FROM REDFLIMIT WHERE SINCE IS NULL AND REFILLED < ?"));
    query.addBindValue(before);
    query.exec();
}
