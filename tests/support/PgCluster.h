#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QTest>

// The PostgreSQL cluster of a test run, named by REDF_PG_HOST, REDF_PG_PORT, REDF_PG_USER, REDF_PG_DB
// and REDF_PG_PASSWORDFILE (tools/pg.sh writes them; ./test.sh starts one and sets REDF_REQUIRE_PG=1).
namespace PgCluster {

struct Settings
{
    QString host;
    int port = 0;
    QString user;
    QString database;
    QString password;
};

bool configured();
// A run that must test PostgreSQL: a missing cluster fails instead of skipping.
bool required();
// Why the PostgreSQL rows cannot run here; empty when the cluster is configured.
QString unavailableReason();
Settings settings();
// Adds a QPSQL connection named connectionName to database (the run's own when empty) and opens it.
// Returns an empty string on success, else the error.
QString open(const QString &connectionName, const QString &database = QString());

// Engine column of a test class: the rows "SQLite" and "PostgreSQL", column "driver" (QSQLITE, QPSQL).
// Call from initTestCase_data(); read with QFETCH_GLOBAL(QString, driver).
void addEngineRows();

} // namespace PgCluster

// In init() or a test function of an engine-column test: skips the PostgreSQL row, with the reason, when
// no cluster is configured; fails it instead when the run requires PostgreSQL.
#define REDF_SKIP_WITHOUT_PG(driver)                                                                         \
    do {                                                                                                     \
        if ((driver) == QLatin1StringView("QPSQL") && !PgCluster::configured()) {                            \
            if (PgCluster::required())                                                                       \
                QFAIL(                                                                                       \
                    qPrintable(PgCluster::unavailableReason() + QStringLiteral(" but REDF_REQUIRE_PG=1")));  \
            QSKIP(qPrintable(PgCluster::unavailableReason()));                                               \
        }                                                                                                    \
    } while (false)
