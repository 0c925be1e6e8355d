/*
 * Opens the connection, begins a read transaction and, given a snapshot id, adopts that snapshot
 * before any document is read.
 */
#include "ReaderConnection.h"

#include "RepositoryError.h"

#include <QSqlError>
#include <QSqlQuery>

ReaderConnection::ReaderConnection(const DatabaseSettings &settings, const QString &snapshot)
    : m_connection(settings)
{
    QString error;
    if (!m_connection.open(error))
        throw RepositoryError(error);
    m_repository.emplace(m_connection.database());
    m_snapshot = m_repository->beginSnapshot();
    if (!snapshot.isEmpty()) {
        // PostgreSQL accepts this only in a repeatable-read transaction that has run no query yet,
        // hence right after beginSnapshot().
        QSqlQuery q(m_connection.database());
        QString id = snapshot;
        // The command takes a literal, not a bound value.
        id.replace(u'\'', QStringLiteral("''"));
        if (!m_snapshot || !q.exec(QStringLiteral("SET TRANSACTION SNAPSHOT '%1'").arg(id)))
            throw RepositoryError(q.lastError().text());
    }
}

ReaderConnection::~ReaderConnection()
{
    if (m_snapshot)
        m_repository->endSnapshot();
}

std::unique_ptr<DocumentCursor> ReaderConnection::documents(const DocumentRange &range)
{
    return m_repository->documents(range);
}
