#pragma once

#include "TdtmDBGeral.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

enum class Engine { SQLite, PostgreSQL };

// The company database of the query tests on one engine: the project's schema and a small set of rows,
// in a fresh SQLite file or in a schema of its own on the PostgreSQL cluster named by REDF_PG_*.
class QueryFixture
{
public:
    explicit QueryFixture(Engine engine);
    ~QueryFixture();

    Engine engine() const { return m_engine; }
    QString engineName() const;

    // Builds the database. Returns an empty string on success, else why not. unavailable is set when
    // the engine is not configured here (PostgreSQL without REDF_PG_HOST).
    QString setUp(bool &unavailable);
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
    QString buildPostgreSql();
    QString run(const QString &script) const;

    Engine m_engine;
    QTemporaryDir m_dir;
    QString m_connection;
    QString m_schema;
    TDatabaseSettings m_settings;
};
