/*
 * Locates the project's SQL files and runs them into test databases. buildSqlite() works on a
 * connection of its own with a random name, so it cannot clash with one the test has open, and it
 * leaves only the file behind.
 */
#include "TestDatabase.h"

#include "SqlScript.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QUuid>

namespace TestDatabase {

QString projectFile(const QString &relativePath)
{
    return QStringLiteral(REDF_SOURCE_DIR "/") + relativePath;
}

QStringList serverDemoScripts()
{
    return {projectFile(QStringLiteral("db/schema.sql")), projectFile(QStringLiteral("db/demo.sql")),
            projectFile(QStringLiteral("db/server_schema.sql")),
            projectFile(QStringLiteral("db/server_demo.sql"))};
}

QString runScript(const QString &connectionName, const QString &sqlText)
{
    QString error;
    SqlScript::runText(QSqlDatabase::database(connectionName), sqlText, &error);
    return error;
}

QString buildSqlite(const QString &path, const QStringList &sqlFiles)
{
    // A file left at this path would keep its old tables, so it goes first.
    QFile::remove(path);
    const QString name = QUuid::createUuid().toString();
    QString error;
    {
        // The handle lives in an inner block because removeDatabase() needs every QSqlDatabase
        // copy of the connection to be gone.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            for (const QString &file : sqlFiles) {
                if (!SqlScript::run(db, file, &error))
                    break;
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return error;
}

} // namespace TestDatabase
