#include "RegisterRepository.h"

#include "RepositoryError.h"
#include "SqlDocumentCursor.h"
#include "SqliteDocumentCursor.h"

#include <QSqlError>
#include <QVariant>

namespace {

// Dates travel as ISO text: SQLite stores them so, and PostgreSQL takes the literal as a date.
QString iso(const QDate &date)
{
    return date.toString(Qt::ISODate);
}

} // namespace

RegisterRepository::RegisterRepository(const QSqlDatabase &database) : m_database(database) {}

std::optional<QString> RegisterRepository::companyName(const QString &empresa)
{
    QSqlQuery q = run(QStringLiteral("SELECT NMEMPRESA FROM EMPRESA WHERE CDEMPRESA = ?"), {empresa});
    if (!q.next())
        return std::nullopt;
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

QString RegisterRepository::documentFilter(const QString &empresa, const QString &inscricao,
                                           const QDate &primeiroDia, const QDate &ultimoDia,
                                           QVariantList *values) const
{
    QString sql = QStringLiteral(" FROM DOCFISCAL WHERE CDEMPRESA = ? AND DTEMISSAO >= ? AND DTEMISSAO <= ?");
    *values = {empresa, iso(primeiroDia), iso(ultimoDia)};
    if (!inscricao.isEmpty()) {
        sql += QStringLiteral(" AND CDINSCRICAO = ?");
        values->append(inscricao);
    }
    return sql;
}

std::unique_ptr<DocumentCursor> RegisterRepository::documents(const QString &empresa,
                                                              const QString &inscricao,
                                                              const QDate &primeiroDia,
                                                              const QDate &ultimoDia)
{
    QVariantList values;
    const QString filter = documentFilter(empresa, inscricao, primeiroDia, ultimoDia, &values);
    const QString order = QStringLiteral(" ORDER BY DTEMISSAO, NRDOCUMENTO, CDSERIE");
    if (sqlite3 *handle = SqliteDocumentCursor::handleOf(m_database)) {
        // Values as stored; the cursor reads them as the text CAST would give.
        const QString sql = QStringLiteral("SELECT CDINSCRICAO, DTEMISSAO, NRDOCUMENTO, CDSERIE, NRCNPJCPF, "
                                           "VLTOTAL, VLBASE, VLIMPOSTO") +
                            filter + order;
        return std::make_unique<SqliteDocumentCursor>(handle, sql.toUtf8(), values);
    }
    // Money as integer cents, so that no engine hands over a double or a text to parse; a value with
    // more than two decimals comes back null and is refused rather than rounded.
    const auto cents = [](const char *column) {
        const QString c = QLatin1String(column);
        return QStringLiteral("CASE WHEN %1 * 100 = FLOOR(%1 * 100) THEN CAST(%1 * 100 AS BIGINT) END")
            .arg(c);
    };
    const QString sql = QStringLiteral("SELECT CDINSCRICAO, DTEMISSAO, NRDOCUMENTO, CDSERIE, NRCNPJCPF, ") +
                        cents("VLTOTAL") + u',' + cents("VLBASE") + u',' + cents("VLIMPOSTO") + filter +
                        order;
    return std::make_unique<SqlDocumentCursor>(run(sql, values));
}

qint64 RegisterRepository::documentCount(const QString &empresa, const QString &inscricao,
                                         const QDate &primeiroDia, const QDate &ultimoDia)
{
    QVariantList values;
    const QString filter = documentFilter(empresa, inscricao, primeiroDia, ultimoDia, &values);
    QSqlQuery q = run(QStringLiteral("SELECT COUNT(*)") + filter, values);
    return q.next() ? q.value(0).toLongLong() : 0;
}

bool RegisterRepository::beginSnapshot()
{
    if (!m_database.transaction())
        return false;
    if (m_database.driverName() == u"QPSQL") {
        QSqlQuery q(m_database);
        q.exec(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"));
    }
    return true;
}

void RegisterRepository::endSnapshot()
{
    m_database.rollback(); // nothing was written
}

QSqlQuery RegisterRepository::run(const QString &sql, const QVariantList &values)
{
    QSqlQuery q(m_database);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw RepositoryError(q.lastError().text());
    for (const QVariant &value : values)
        q.addBindValue(value);
    if (!q.exec())
        throw RepositoryError(q.lastError().text());
    return q;
}
