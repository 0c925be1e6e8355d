#pragma once

#include "DatabaseConnection.h"
#include "DocumentCursor.h"
#include "DocumentRange.h"
#include "RegisterRepository.h"

#include <memory>
#include <optional>

// A read-only connection of a reading thread, in a read transaction for as long as it lives: on
// PostgreSQL in the snapshot the generation exported, when given, so that every reader sees the same
// rows. Opened, used and closed on that thread. Throws RepositoryError.
class ReaderConnection
{
public:
    explicit ReaderConnection(const DatabaseSettings &settings, const QString &snapshot = QString());
    ~ReaderConnection();
    ReaderConnection(const ReaderConnection &) = delete;
    ReaderConnection &operator=(const ReaderConnection &) = delete;

    std::unique_ptr<DocumentCursor> documents(const DocumentRange &range);

private:
    DatabaseConnection m_connection;
    std::optional<RegisterRepository> m_repository;
    bool m_snapshot = false;
};
