#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A company database of a test on one engine: a SQLite file in a folder of its own, or a schema of its
// own on the run's PostgreSQL cluster (see PgCluster), so that tests running at once never meet. The
// schema is dropped and the connection removed when it goes.
class EngineDatabase
{
public:
    // driver is QSQLITE or QPSQL; prefix names the connection and the schema ("registro" → registro_PID).
    EngineDatabase(const QString &driver, const QString &prefix);
    ~EngineDatabase();
    EngineDatabase(const EngineDatabase &) = delete;
    EngineDatabase &operator=(const EngineDatabase &) = delete;

    // Opens the connection (on PostgreSQL: makes the schema and puts it first on the search path) and
    // runs the scripts (paths). Returns an empty string on success, else why not.
    QString create(const QStringList &scripts = {});
    QString runText(const QString &sql) const;
    // Points the connections the code under test opens from now on at this database: on PostgreSQL
    // PGOPTIONS puts its schema first on their search path; on SQLite PGOPTIONS is unset.
    void aimNewConnections() const;

    bool postgres() const { return m_driver == QLatin1StringView("QPSQL"); }
    QString driver() const { return m_driver; }
    QString schema() const { return m_schema; } // empty on SQLite
    QString connectionName() const { return m_connection; }
    QSqlDatabase database() const;
    QString folder() const { return m_dir.path(); } // the test's scratch folder for this engine

    // Settings for the code under test, of any struct with driver, name, host, port, user and password.
    template <typename Settings> Settings settings() const
    {
        Settings s;
        s.driver = m_driver;
        s.name = m_name;
        s.host = m_host;
        s.port = m_port;
        s.user = m_user;
        s.password = m_password;
        return s;
    }

private:
    QString m_driver;
    QString m_connection;
    QString m_schema;
    QTemporaryDir m_dir;
    QString m_name;
    QString m_host;
    int m_port = 0;
    QString m_user;
    QString m_password;
};
