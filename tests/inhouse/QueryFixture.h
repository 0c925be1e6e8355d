#pragma once

#include "EngineDatabase.h"
#include "TdtmDBGeral.h"

#include <QString>
#include <QStringList>

#include <memory>

enum class Engine { SQLite, PostgreSQL };

// The company database of the query tests on one engine: the project's schema and a small set of rows,
// in a fresh SQLite file or in a schema of its own on the run's PostgreSQL cluster (EngineDatabase).
class QueryFixture
{
public:
    explicit QueryFixture(Engine engine);
    ~QueryFixture();

    Engine engine() const { return m_engine; }
    QString engineName() const;

    // Builds the database. Returns an empty string on success, else why not.
    QString setUp();
    void tearDown();

    // Settings of the shared data module for this database.
    TDatabaseSettings settings() const;
    // Opens dm on the fixture's database; for PostgreSQL also points it at the fixture's schema.
    // Returns an empty string on success, else the error.
    QString openDataModule(TdtmDBGeral &dm) const;

    // First column of every row of sql, run directly on the fixture's own connection (on failure, one
    // item telling why).
    QStringList column(const QString &sql) const;

    // Words of the engine's error for a table that does not exist.
    QString missingTableText() const;

    static constexpr int BulkRows = 600; // municipal registrations of company "10"

private:
    Engine m_engine;
    std::unique_ptr<EngineDatabase> m_db;
};
