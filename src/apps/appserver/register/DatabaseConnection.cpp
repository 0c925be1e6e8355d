/*
 * Wraps one named entry in Qt's connection registry, from a unique name at construction to removal
 * at destruction. Opening configures the driver and makes the session read-only, and queries then
 * fetch the handle by name.
 */
#include "DatabaseConnection.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <atomic>

namespace {

QString uniqueName()
{
    // The counter alone keeps names distinct, even for two connections on one thread; being
    // atomic, it needs no lock.
    static std::atomic<quint64> counter{0};
    return QStringLiteral("redf-register-%1-%2")
        .arg(quintptr(QThread::currentThreadId()))
        .arg(counter.fetch_add(1) + 1);
}

} // namespace

DatabaseConnection::DatabaseConnection(const DatabaseSettings &settings)
    : m_settings(settings), m_name(uniqueName())
{
}

DatabaseConnection::~DatabaseConnection()
{
    // Nothing is registered if open was never called. After a failed open the entry does exist and
    // is removed here.
    if (!QSqlDatabase::contains(m_name))
        return;
    // The temporary handle ends with this statement, since removeDatabase expects no handle or
    // query to be left.
    database().close();
    QSqlDatabase::removeDatabase(m_name);
}

bool DatabaseConnection::open(QString &error)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(m_settings.driver, m_name);
    if (!db.isValid()) {
        error = QStringLiteral("driver %1 indisponível").arg(m_settings.driver);
        return false;
    }
    db.setDatabaseName(m_settings.name);
    const bool sqlite = m_settings.driver == u"QSQLITE";
    if (sqlite) {
        // Read-only also keeps a wrong path from creating an empty database.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
    } else {
        db.setHostName(m_settings.host);
        if (m_settings.port > 0)
            db.setPort(m_settings.port);
        db.setUserName(m_settings.user);
        db.setPassword(m_settings.password);
        db.setConnectOptions(QStringLiteral("connect_timeout=10"));
    }
    if (!db.open()) {
        error = db.lastError().text();
        return false;
    }
    if (!sqlite) {
        QSqlQuery readOnly(db);
        // This sets the default for the session's later transactions, so it has to run before the
        // caller's queries.
        if (!readOnly.exec(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"))) {
            error = readOnly.lastError().text();
            return false;
        }
    }
    return true;
}

QSqlDatabase DatabaseConnection::database() const
{
    // The false keeps Qt from opening a closed connection as a side effect of the lookup.
    return QSqlDatabase::database(m_name, false);
}
