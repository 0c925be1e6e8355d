/*
 * Splits SQL text into single statements and executes them one after another, stopping at the
 * first that fails. run() reads a file and hands its text to runText(), which goes through
 * statements(); on failure each adds its own context to the error. No transaction is opened here,
 * so statements that ran before a failure are not rolled back by this code.
 */
#include "SqlScript.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

QStringList SqlScript::statements(const QString &text)
{
    QStringList result;
    QString current;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!quoted && c == u'-' && i + 1 < text.size() && text.at(i + 1) == u'-') {
            while (i < text.size() && text.at(i) != u'\n')
                ++i;
            // The newline stands in for the comment and keeps the words around it apart: "a--x",
            // newline, "b" becomes "a", newline, "b". The index rests on the newline, and the
            // loop's own step passes it.
            current.append(u'\n');
            continue;
        }
        // A doubled quote flips the state twice: in 'it''s; ok' it is quoted again before the ";",
        // which therefore stays in the statement.
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u';') {
            if (!current.trimmed().isEmpty())
                result.append(current.trimmed());
            current.clear();
            continue;
        }
        current.append(c);
    }
    // The last statement may lack its ";".
    if (!current.trimmed().isEmpty())
        result.append(current.trimmed());
    return result;
}

bool SqlScript::runText(const QSqlDatabase &db, const QString &text, QString *error)
{
    for (const QString &statement : statements(text)) {
        QSqlQuery q(db);
        if (!q.exec(statement)) {
            *error = q.lastError().text() + QStringLiteral(" in: ") + statement;
            return false;
        }
    }
    return true;
}

bool SqlScript::run(const QSqlDatabase &db, const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    if (!runText(db, QString::fromUtf8(file.readAll()), error)) {
        *error = path + QStringLiteral(": ") + *error;
        return false;
    }
    return true;
}
