#pragma once

#include "EngineDatabase.h"
#include "PgCluster.h"

#include <QString>

#include <functional>

// The databases of a test with an engine column (PgCluster::addEngineRows): one per engine, made once
// in initTestCase() and picked per row in init().
class EngineColumn
{
public:
    using Loader = std::function<QString(EngineDatabase &)>; // empty string on success, else the error

    explicit EngineColumn(const QString &prefix);

    // Makes the SQLite database, and the PostgreSQL one when a cluster is configured. Returns SQLite's
    // error; PostgreSQL's is kept for its rows, so a broken cluster fails them and not the SQLite rows.
    QString create(const Loader &load);
    // The row's database, with PGOPTIONS pointing the connections the code under test opens at its
    // schema (unset on SQLite); nullptr with error when it could not be made.
    EngineDatabase *select(const QString &driver, QString &error);

private:
    EngineDatabase m_sqlite;
    EngineDatabase m_postgres;
    QString m_postgresError;
};

// In init(): sets db to the row's database of engines, skipping or failing the row as
// REDF_SKIP_WITHOUT_PG does, and failing it when its database could not be made.
#define REDF_SELECT_ENGINE(engines, db)                                                                      \
    do {                                                                                                     \
        QFETCH_GLOBAL(QString, driver);                                                                      \
        REDF_SKIP_WITHOUT_PG(driver);                                                                        \
        QString engineError;                                                                                 \
        (db) = (engines).select(driver, engineError);                                                        \
        QVERIFY2((db), qPrintable(engineError));                                                             \
    } while (false)
