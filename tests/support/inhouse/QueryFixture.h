#pragma once

#include "EngineDatabase.h"
#include "TdtmDBGeral.h"

#include <QString>
#include <QStringList>

enum class Engine { SQLite, PostgreSQL };

// The company database of the query tests on one engine (an EngineDatabase, one per row of the engine
// column): the project's schema and a small set of rows.
class QueryFixture
{
public:
    explicit QueryFixture(const EngineDatabase &db) : m_db(db) {}

    // Loads the schema and the rows into db; the EngineColumn's loader. Empty on success, else the error.
    static QString load(EngineDatabase &db);

    Engine engine() const { return m_db.postgres() ? Engine::PostgreSQL : Engine::SQLite; }

    // Settings of the shared data module for this database.
    TDatabaseSettings settings() const;
    // Opens dm on the fixture's database (on PostgreSQL its schema, through the PGOPTIONS the engine
    // column set). Returns an empty string on success, else the error.
    QString openDataModule(TdtmDBGeral &dm) const;

    // First column of every row of sql, run directly on the fixture's own connection (on failure, one
    // item telling why).
    QStringList column(const QString &sql) const;

    // Words of the engine's error for a table that does not exist.
    QString missingTableText() const;

    static constexpr int BulkRows = 600; // municipal registrations of company "10"

private:
    const EngineDatabase &m_db;
};
