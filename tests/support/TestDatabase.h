#pragma once

#include <QString>
#include <QStringList>

// A company database for a test: a fresh SQLite file in a temporary folder, built from SQL files of
// the project (db/...) and of the test.
namespace TestDatabase {

// Runs each file's statements (see SqlScript) into the SQLite file at path.
// Returns an empty string on success, else the error.
QString buildSqlite(const QString &path, const QStringList &sqlFiles);

// Runs statements on an open connection by name.
QString runScript(const QString &connectionName, const QString &sqlText);

QString projectFile(const QString &relativePath); // REDF_SOURCE_DIR/relativePath

// The files of the demo company database with the application server's tables and rows, in order.
QStringList serverDemoScripts();

} // namespace TestDatabase
