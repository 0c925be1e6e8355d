#include "ReaderConnection.h"

#include "RepositoryError.h"

ReaderConnection::ReaderConnection(const DatabaseSettings &settings) : m_connection(settings)
{
    QString error;
    if (!m_connection.open(error))
        throw RepositoryError(error);
    m_repository.emplace(m_connection.database());
    m_snapshot = m_repository->beginSnapshot();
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
