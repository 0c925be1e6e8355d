/*
 * Opens the company database briefly to list its company codes, turning each failure it detects
 * into a message that names the database. The connection lives only for the call, and the caller
 * gets plain strings that do not depend on it.
 */
#include "CompanyDatabase.h"

#include "DatabaseConnection.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

namespace CompanyDatabase {

QString describe(const DatabaseSettings &settings)
{
    if (settings.driver == u"QSQLITE")
        return settings.name;
    // An empty host is shown as localhost and a port of 0 is left out: "redf" with neither gives
    // "redf em localhost", and with port 5433 "redf em localhost:5433".
    const QString host = settings.host.isEmpty() ? QStringLiteral("localhost") : settings.host;
    return settings.port > 0 ? QStringLiteral("%1 em %2:%3").arg(settings.name, host).arg(settings.port)
                             : QStringLiteral("%1 em %2").arg(settings.name, host);
}

std::optional<QStringList> companies(const DatabaseSettings &settings, QString &error)
{
    // SQLite would answer a missing file only at the first query, with words of its own.
    if (settings.driver == u"QSQLITE" && !QFileInfo(settings.name).isFile()) {
        error = QStringLiteral("banco de dados da empresa não encontrado: %1 (confira [Database] Name)")
                    .arg(settings.name);
        return std::nullopt;
    }
    DatabaseConnection connection(settings);
    QString driverError;
    if (!connection.open(driverError)) {
        error = QStringLiteral("não foi possível abrir o banco de dados da empresa %1: %2 (confira a seção "
                               "[Database])")
                    .arg(describe(settings), driverError);
        return std::nullopt;
    }
    // Declared after the connection, so the query is destroyed first; Qt requires that before a
    // connection is removed.
    QSqlQuery query(connection.database());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT CDEMPRESA FROM EMPRESA ORDER BY CDEMPRESA"))) {
        error = QStringLiteral("o banco de dados %1 não é o banco da empresa (sem a tabela EMPRESA): %2")
                    .arg(describe(settings), query.lastError().text());
        return std::nullopt;
    }
    // A table without rows gives an empty list, which callers must tell apart from nullopt.
    QStringList codes;
    while (query.next())
        codes << query.value(0).toString();
    return codes;
}

} // namespace CompanyDatabase
