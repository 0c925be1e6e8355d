#include "TestDatabase.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace TestDatabase {

QString projectFile(const QString &relativePath)
{
    return QStringLiteral(REDF_SOURCE_DIR "/") + relativePath;
}

QString runScript(const QString &connectionName, const QString &sqlText)
{
    QSqlDatabase db = QSqlDatabase::database(connectionName);
    QString statement;
    const QStringList lines = sqlText.split(u'\n');
    for (const QString &line : lines) {
        if (line.trimmed().startsWith(QLatin1StringView("--")))
            continue;
        statement += line + u'\n';
        if (line.trimmed().endsWith(u';')) {
            QSqlQuery query(db);
            if (!query.exec(statement))
                return query.lastError().text() + QStringLiteral(" in: ") + statement;
            statement.clear();
        }
    }
    return QString();
}

QString buildSqlite(const QString &path, const QStringList &sqlFiles)
{
    QFile::remove(path);
    const QString name = QUuid::createUuid().toString();
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            for (const QString &file : sqlFiles) {
                QFile f(file);
                if (!f.open(QIODevice::ReadOnly)) {
                    error = QStringLiteral("cannot read ") + file;
                    break;
                }
                error = runScript(name, QString::fromUtf8(f.readAll()));
                if (!error.isEmpty())
                    break;
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return error;
}

} // namespace TestDatabase
