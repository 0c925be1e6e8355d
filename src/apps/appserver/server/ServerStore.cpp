#include "ServerStore.h"

#include "SecretFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <utility>

namespace {

// The audit refuses changes to what it holds: lines are only ever added.
const char *const Schema[] = {
    "CREATE TABLE IF NOT EXISTS REDFUSER (NAME TEXT PRIMARY KEY NOT NULL, PWHASH TEXT NOT NULL, "
    "ENABLED INTEGER NOT NULL DEFAULT 1, COMPANIES TEXT NOT NULL DEFAULT '')",
    "CREATE TABLE IF NOT EXISTS REDFAUDIT (ID INTEGER PRIMARY KEY AUTOINCREMENT, TIME TEXT NOT NULL, "
    "EVENT TEXT NOT NULL, USERNAME TEXT, PEER TEXT, COMPANY TEXT, TAX TEXT, REGISTRATION TEXT, "
    "FIRSTDAY TEXT, LASTDAY TEXT, FILENAME TEXT, SIZE INTEGER, SHA256 TEXT, OUTCOME TEXT)",
    "CREATE TABLE IF NOT EXISTS REDFLIMIT (NAME TEXT PRIMARY KEY NOT NULL, SINCE TEXT NOT NULL)",
    "CREATE TRIGGER IF NOT EXISTS REDFAUDIT_NO_UPDATE BEFORE UPDATE ON REDFAUDIT "
    "BEGIN SELECT RAISE(ABORT, 'the audit is append-only'); END",
    "CREATE TRIGGER IF NOT EXISTS REDFAUDIT_NO_DELETE BEFORE DELETE ON REDFAUDIT "
    "BEGIN SELECT RAISE(ABORT, 'the audit is append-only'); END",
};

QStringList companyList(const QString &text)
{
    return text.split(u',', Qt::SkipEmptyParts);
}

UserRecord userFrom(const QSqlQuery &query)
{
    UserRecord user;
    user.name = query.value(0).toString();
    user.hash = query.value(1).toString();
    user.enabled = query.value(2).toInt() != 0;
    user.companies = companyList(query.value(3).toString());
    return user;
}

} // namespace

ServerStore::ServerStore(QString path)
    : m_path(std::move(path)), m_connection(QStringLiteral("redf-store-") + QUuid::createUuid().toString())
{
}

ServerStore::~ServerStore()
{
    if (QSqlDatabase::contains(m_connection)) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

bool ServerStore::open(QString &error)
{
    const QFileInfo info(m_path);
    if (info.exists() && SecretFile::openToOthers(info)) {
        error = QStringLiteral(
                    "[Users] File %1 pode ser acessado pelo grupo ou por outros usuários; rode: chmod 600 %1")
                    .arg(m_path);
        return false;
    }
    if (!info.exists()) {
        QFile file(m_path);
        if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)) {
            error = QStringLiteral("[Users] File %1 não pôde ser criado: %2").arg(m_path, file.errorString());
            return false;
        }
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_path);
    if (!db.open()) {
        error = QStringLiteral("[Users] File %1 não pôde ser aberto: %2").arg(m_path, db.lastError().text());
        return false;
    }
    QSqlQuery query(db);
    query.exec(QStringLiteral("PRAGMA busy_timeout = 5000"));
    // An audit line per refused login must stay cheap under a flood: no sync of the whole file each.
    query.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    query.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
    for (const char *statement : Schema) {
        if (!query.exec(QLatin1StringView(statement))) {
            error = QStringLiteral("[Users] File %1: %2").arg(m_path, query.lastError().text());
            return false;
        }
    }
    return true;
}

std::optional<UserRecord> ServerStore::user(const QString &name) const
{
    QSqlQuery query(QSqlDatabase::database(m_connection));
    query.prepare(QStringLiteral("SELECT NAME, PWHASH, ENABLED, COMPANIES FROM REDFUSER WHERE NAME = ?"));
    query.addBindValue(name);
    if (!query.exec() || !query.next())
        return std::nullopt;
    return userFrom(query);
}

QList<UserRecord> ServerStore::users() const
{
    QList<UserRecord> all;
    QSqlQuery query(QSqlDatabase::database(m_connection));
    if (!query.exec(QStringLiteral("SELECT NAME, PWHASH, ENABLED, COMPANIES FROM REDFUSER ORDER BY NAME")))
        return all;
    while (query.next())
        all.append(userFrom(query));
    return all;
}

bool ServerStore::addUser(const UserRecord &user, QString &error)
{
    if (this->user(user.name)) {
        error = QStringLiteral("o usuário %1 já existe").arg(user.name);
        return false;
    }
    QSqlQuery query(QSqlDatabase::database(m_connection));
    query.prepare(QStringLiteral(
        "INSERT INTO REDFUSER (NAME, PWHASH, ENABLED, COMPANIES) VALUES (?, ?, ?, COALESCE(?, ''))"));
    query.addBindValue(user.name);
    query.addBindValue(user.hash);
    query.addBindValue(user.enabled ? 1 : 0);
    query.addBindValue(user.companies.join(u','));
    if (!query.exec()) {
        error = query.lastError().text();
        return false;
    }
    return true;
}

bool ServerStore::setEnabled(const QString &name, bool enabled, QString &error)
{
    QSqlQuery query(QSqlDatabase::database(m_connection));
    query.prepare(QStringLiteral("UPDATE REDFUSER SET ENABLED = ? WHERE NAME = ?"));
    query.addBindValue(enabled ? 1 : 0);
    query.addBindValue(name);
    if (!query.exec()) {
        error = query.lastError().text();
        return false;
    }
    if (query.numRowsAffected() != 1) {
        error = QStringLiteral("usuário %1 não cadastrado").arg(name);
        return false;
    }
    return true;
}

bool ServerStore::setLimited(const QString &name, bool limited, QString &error)
{
    QSqlQuery query(QSqlDatabase::database(m_connection));
    if (limited) {
        query.prepare(QStringLiteral("INSERT OR IGNORE INTO REDFLIMIT (NAME, SINCE) VALUES (?, ?)"));
        query.addBindValue(name);
        query.addBindValue(QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    } else {
        query.prepare(QStringLiteral("DELETE FROM REDFLIMIT WHERE NAME = ?"));
        query.addBindValue(name);
    }
    if (!query.exec()) {
        error = query.lastError().text();
        return false;
    }
    if (!limited && query.numRowsAffected() != 1) {
        error = QStringLiteral("no limit on %1").arg(name);
        return false;
    }
    return true;
}

std::optional<QDateTime> ServerStore::limitedSince(const QString &name) const
{
    QSqlQuery query(QSqlDatabase::database(m_connection));
    query.prepare(QStringLiteral("SELECT SINCE FROM REDFLIMIT WHERE NAME = ?"));
    query.addBindValue(name);
    if (!query.exec() || !query.next())
        return std::nullopt;
    return QDateTime::fromString(query.value(0).toString(), Qt::ISODate);
}

bool ServerStore::append(const AuditEntry &e, QString &error)
{
    QSqlQuery query(QSqlDatabase::database(m_connection));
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
    query.addBindValue(e.firstDay.isValid() ? e.firstDay.toString(Qt::ISODate) : QString());
    query.addBindValue(e.lastDay.isValid() ? e.lastDay.toString(Qt::ISODate) : QString());
    query.addBindValue(e.file);
    query.addBindValue(e.size >= 0 ? QVariant(e.size) : QVariant());
    query.addBindValue(e.sha256);
    query.addBindValue(e.outcome);
    if (!query.exec()) {
        error = query.lastError().text();
        return false;
    }
    return true;
}

QList<AuditEntry> ServerStore::audit(const QDateTime &since) const
{
    QList<AuditEntry> entries;
    QSqlQuery query(QSqlDatabase::database(m_connection));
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
