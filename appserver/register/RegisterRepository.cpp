/*
 * Answers a register's questions to the company database with parameterised SQL, all of it sent
 * through run(), which turns a failed prepare or exec into a RepositoryError. The lookups read at
 * most one row, and documents() passes its executed query to a DocumentCursor instead of
 * collecting the rows itself. The calls share only the connection and depend on no order among
 * themselves.
 */
#include "RegisterRepository.h"

#include "RepositoryError.h"

#include <QSqlError>
#include <QVariant>

namespace {

// Dates travel as ISO text: SQLite stores them so, and PostgreSQL takes the literal as a date.
QString iso(const QDate &date)
{
    return date.toString(Qt::ISODate);
}

} // namespace

RegisterRepository::RegisterRepository(QSqlDatabase database) : m_database(std::move(database)) {}

std::optional<QString> RegisterRepository::companyName(const QString &empresa)
{
    QSqlQuery q = run(QStringLiteral("SELECT NMEMPRESA FROM EMPRESA WHERE CDEMPRESA = ?"), {empresa});
    if (!q.next())
        return std::nullopt;
    // A NULL name gives an empty string inside a filled optional, so the caller can still tell it
    // from a company that has no row.
    return q.value(0).toString();
}

std::optional<QString> RegisterRepository::collectingBody(const QString &imposto)
{
    QSqlQuery q = run(QStringLiteral("SELECT IDORGARRECAD FROM IMPOSTO WHERE CDIMPOSTO = ?"), {imposto});
    if (!q.next())
        return std::nullopt;
    return q.value(0).toString();
}

std::optional<RegisterParameters> RegisterRepository::parameters(const QString &empresa)
{
    QSqlQuery q = run(QStringLiteral("SELECT NRCNPJ, NMRESPONSAVEL, NRTELEFONE, SGUF, NMMUNICIPIO, IDVERSAO "
                                     "FROM PARAMREDF WHERE CDEMPRESA = ?"),
                      {empresa});
    if (!q.next())
        return std::nullopt;
    // Columns are read by position, so the indexes must follow the SELECT list: 0 is NRCNPJ and 5
    // is IDVERSAO.
    RegisterParameters p;
    p.cnpj = q.value(0).toString();
    p.responsavel = q.value(1).toString();
    p.telefone = q.value(2).toString();
    p.uf = q.value(3).toString();
    p.municipio = q.value(4).toString();
    p.versao = q.value(5).toString();
    return p;
}

bool RegisterRepository::hasStateRegistration(const QString &empresa, const QString &inscricao)
{
    return run(QStringLiteral("SELECT 1 FROM INSCRESTAD WHERE CDEMPRESA = ? AND CDINSCESTA = ?"),
               {empresa, inscricao})
        .next();
}

bool RegisterRepository::hasMunicipalRegistration(const QString &empresa, const QString &inscricao)
{
    return run(QStringLiteral("SELECT 1 FROM INSCRMUNICIP WHERE CDEMPRESA = ? AND CDINSCMUNI = ?"),
               {empresa, inscricao})
        .next();
}

DocumentCursor RegisterRepository::documents(const QString &empresa, const QString &inscricao,
                                             const QDate &primeiroDia, const QDate &ultimoDia)
{
    // Money as text, so that neither engine hands over a double.
    QString sql = QStringLiteral(
        "SELECT CDINSCRICAO, DTEMISSAO, NRDOCUMENTO, CDSERIE, NRCNPJCPF, CAST(VLTOTAL AS VARCHAR(24)), "
        "CAST(VLBASE AS VARCHAR(24)), CAST(VLIMPOSTO AS VARCHAR(24)) "
        "FROM DOCFISCAL WHERE CDEMPRESA = ? AND DTEMISSAO >= ? AND DTEMISSAO <= ?");
    QVariantList values{empresa, iso(primeiroDia), iso(ultimoDia)};
    // The optional condition and its value are added together and last, because run() binds by
    // position: three values without a registration, four with one.
    if (!inscricao.isEmpty()) {
        sql += QStringLiteral(" AND CDINSCRICAO = ?");
        values.append(inscricao);
    }
    sql += QStringLiteral(" ORDER BY DTEMISSAO, NRDOCUMENTO, CDSERIE");
    return DocumentCursor(run(sql, values));
}

QSqlQuery RegisterRepository::run(const QString &sql, const QVariantList &values)
{
    QSqlQuery q(m_database);
    // Has to be set before the query is prepared. It spares the driver from keeping rows already
    // passed, so the result can only be read onwards with next().
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw RepositoryError(q.lastError().text());
    for (const QVariant &value : values)
        q.addBindValue(value);
    if (!q.exec())
        throw RepositoryError(q.lastError().text());
    return q;
}
