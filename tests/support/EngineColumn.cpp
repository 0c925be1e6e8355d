/*
 * Holds one database per SQL engine and hands out the one a test row names; create() must run
 * before select(), which relies on the error kept there.
 */
#include "EngineColumn.h"

#include "PgCluster.h"

EngineColumn::EngineColumn(const QString &prefix)
    : m_sqlite(QStringLiteral("QSQLITE"), prefix), m_postgres(QStringLiteral("QPSQL"), prefix)
{
}

QString EngineColumn::create(const Loader &load)
{
    if (PgCluster::configured())
        m_postgresError = load(m_postgres);
    else
        m_postgresError = PgCluster::unavailableReason();
    return load(m_sqlite);
}

EngineDatabase *EngineColumn::select(const QString &driver, QString &error)
{
    // Any driver name other than QPSQL gets the SQLite database.
    if (driver != m_postgres.driver()) {
        m_sqlite.aimNewConnections();
        return &m_sqlite;
    }
    if (!m_postgresError.isEmpty()) {
        error = m_postgresError;
        return nullptr;
    }
    m_postgres.aimNewConnections();
    return &m_postgres;
}
