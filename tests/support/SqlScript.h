#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// Runs the project's SQL files: statements end at ";" outside quotes, "--" starts a comment.
class SqlScript
{
public:
    static QStringList statements(const QString &text);
    // false with error naming the file and the statement that failed.
    static bool run(const QSqlDatabase &db, const QString &path, QString *error);
    static bool runText(const QSqlDatabase &db, const QString &text, QString *error);
};
