/*
 * Gives a test its own database on either engine and takes it away afterwards. The constructor
 * just works out names and settings; create() opens the connection, prepares the schema on
 * PostgreSQL and runs the scripts. The connection lives in Qt's registry and is looked up by name,
 * so the methods that use it need create() first.
 */
#include "EngineDatabase.h"

#include "PgCluster.h"
#include "SqlScript.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>

EngineDatabase::EngineDatabase(const QString &driver, const QString &prefix)
    : m_driver(driver), m_connection(prefix + u'-' + driver)
{
    if (postgres()) {
        const PgCluster::Settings pg = PgCluster::settings();
        m_schema = QStringLiteral("%1_%2").arg(prefix).arg(QCoreApplication::applicationPid());
        m_name = pg.database;
        m_host = pg.host;
        m_port = pg.port;
        m_user = pg.user;
        m_password = pg.password;
    } else {
        m_name = m_dir.filePath(QStringLiteral("empresa.db"));
    }
}

EngineDatabase::~EngineDatabase()
{
    if (!QSqlDatabase::contains(m_connection))
        return;
    {
        // The handle and the query must be gone before removeDatabase(), which otherwise warns
        // that the connection is still in use; hence the inner scope.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (postgres() && db.isOpen()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("SET client_min_messages TO WARNING"));
            q.exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(m_schema));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

// Passing false keeps the lookup from opening a closed connection. Callers should drop their copy
// before this object goes.
QSqlDatabase EngineDatabase::database() const
{
    return QSqlDatabase::database(m_connection, false);
}

QString EngineDatabase::create(const QStringList &scripts)
{
    if (!m_dir.isValid())
        return QStringLiteral("no temporary folder");
    QSqlDatabase db = QSqlDatabase::addDatabase(m_driver, m_connection);
    db.setDatabaseName(m_name);
    db.setHostName(m_host);
    db.setPort(m_port);
    db.setUserName(m_user);
    db.setPassword(m_password);
    if (!db.open())
        return db.lastError().text();
    if (postgres()) {
        // A schema left by an earlier process with the same pid is dropped first. The name is not
        // quoted, so the prefix must be a plain identifier.
        QString error = runText(QStringLiteral("SET client_min_messages TO WARNING;\n"
                                               "DROP SCHEMA IF EXISTS %1 CASCADE;\nCREATE SCHEMA %1;\n"
                                               "SET search_path TO %1;\n")
                                    .arg(m_schema));
        if (!error.isEmpty())
            return error;
    }
    QString error;
    for (const QString &script : scripts) {
        if (!SqlScript::run(db, script, &error))
            return error;
    }
    return QString();
}

QString EngineDatabase::runText(const QString &sql) const
{
    QString error;
    SqlScript::runText(database(), sql, &error);
    return error;
}

// The variable belongs to the whole process and libpq reads it on connecting: the latest call
// wins, and open connections keep their search path.
void EngineDatabase::aimNewConnections() const
{
    if (postgres())
        qputenv("PGOPTIONS", "-c search_path=" + m_schema.toUtf8());
    else
        qunsetenv("PGOPTIONS");
}
