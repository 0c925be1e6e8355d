/*
 * Turns the REDF_* environment variables into connection settings, and opens PostgreSQL
 * connections with them. Each call reads the environment again, so nothing is cached between
 * tests; configured() looks at the host alone.
 */
#include "PgCluster.h"

#include "TestFiles.h"

#include <QSqlError>

namespace PgCluster {

bool configured()
{
    return !qEnvironmentVariableIsEmpty("REDF_PG_HOST");
}

bool required()
{
    return qEnvironmentVariable("REDF_REQUIRE_PG") == QLatin1StringView("1");
}

QString unavailableReason()
{
    return configured()
               ? QString()
               : QStringLiteral("no PostgreSQL cluster: REDF_PG_HOST is not set (tools/pg.sh starts one)");
}

Settings settings()
{
    Settings s;
    s.host = qEnvironmentVariable("REDF_PG_HOST");
    // Gives 0 when the variable is unset or not a number.
    s.port = qEnvironmentVariableIntValue("REDF_PG_PORT");
    s.user = qEnvironmentVariable("REDF_PG_USER");
    s.database = qEnvironmentVariable("REDF_PG_DB");
    // The variable holds the path of a password file, not the password.
    s.password = TestFiles::firstLine(qEnvironmentVariable("REDF_PG_PASSWORDFILE"));
    return s;
}

QString open(const QString &connectionName, const QString &database)
{
    const Settings s = settings();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    db.setHostName(s.host);
    db.setPort(s.port);
    db.setUserName(s.user);
    db.setPassword(s.password);
    db.setDatabaseName(database.isEmpty() ? s.database : database);
    // The connection stays registered under its name even when opening fails, so the caller still
    // has to remove it.
    return db.open() ? QString() : db.lastError().text();
}

void addEngineRows()
{
    QTest::addColumn<QString>("driver");
    QTest::newRow("SQLite") << QStringLiteral("QSQLITE");
    QTest::newRow("PostgreSQL") << QStringLiteral("QPSQL");
}

} // namespace PgCluster
