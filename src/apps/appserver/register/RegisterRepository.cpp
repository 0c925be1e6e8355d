#include "RegisterRepository.h"

#include "PgCopyCursor.h"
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

QString RegisterRepository::documentFilter(const DocumentRange &range, QVariantList *values)
{
    // A part's own bounds replace the period's, which they lie within: the index then ranges over the
    // part alone rather than from the period's start.
    QString sql = QStringLiteral(" FROM DOCFISCAL WHERE CDEMPRESA = ?");
    values->append(range.empresa);
    const auto bound = [&sql, values](const DocumentKey &key, const char *dayOp, const char *rowOp) {
        // Row values compare as ORDER BY sorts, so a part holds exactly the documents between its keys.
        // Alone: beside a bound on the day, SQLite seeks by the day and scans the day up to the number.
        if (key.numero) {
            sql += QStringLiteral(" AND (DTEMISSAO, NRDOCUMENTO) %1 (?, ?)").arg(QLatin1StringView(rowOp));
            values->append(iso(key.day));
            values->append(*key.numero);
            return;
        }
        sql += QStringLiteral(" AND DTEMISSAO %1 ?").arg(QLatin1StringView(dayOp));
        values->append(iso(key.day));
    };
    if (range.lower) {
        bound(*range.lower, ">=", ">=");
    } else {
        sql += QStringLiteral(" AND DTEMISSAO >= ?");
        values->append(iso(range.primeiroDia));
    }
    if (range.upper) {
        bound(*range.upper, range.upper->numero ? "<=" : "<", "<");
    } else {
        sql += QStringLiteral(" AND DTEMISSAO <= ?");
        values->append(iso(range.ultimoDia));
    }
    if (!range.inscricao.isEmpty()) {
        sql += QStringLiteral(" AND CDINSCRICAO = ?");
        values->append(range.inscricao);
    }
    return sql;
}

QString RegisterRepository::documentQuery(const DocumentRange &range, bool sqlite, QVariantList *values)
{
    const QString filter = documentFilter(range, values);
    const QString order = QStringLiteral(" ORDER BY DTEMISSAO, NRDOCUMENTO, CDSERIE");
    if (sqlite) {
        // Values as stored; the cursor reads them as the text CAST would give.
        return QStringLiteral("SELECT CDINSCRICAO, DTEMISSAO, NRDOCUMENTO, CDSERIE, NRCNPJCPF, "
                              "VLTOTAL, VLBASE, VLIMPOSTO") +
               filter + order;
    }
    // Money as integer cents, so that no engine hands over a double or a text to parse; a value with
    // more than two decimals comes back null and is refused rather than rounded.
    const auto cents = [](const char *column) {
        const QString c = QLatin1String(column);
        return QStringLiteral("CASE WHEN %1 * 100 = FLOOR(%1 * 100) THEN CAST(%1 * 100 AS BIGINT) END")
            .arg(c);
    };
    return QStringLiteral("SELECT CDINSCRICAO, DTEMISSAO, NRDOCUMENTO, CDSERIE, NRCNPJCPF, ") +
           cents("VLTOTAL") + u',' + cents("VLBASE") + u',' + cents("VLIMPOSTO") + filter + order;
}

QString RegisterRepository::copyQuery(const DocumentRange &range, QVariantList *values)
{
    // Output names of their own, so that ORDER BY sorts by the table's columns, which the index serves.
    return QStringLiteral("SELECT CAST(CDINSCRICAO AS TEXT) AS R0, CAST(DTEMISSAO AS DATE) AS R1, "
                          "CAST(NRDOCUMENTO AS BIGINT) AS R2, CAST(CDSERIE AS TEXT) AS R3, "
                          "CAST(NRCNPJCPF AS TEXT) AS R4, CAST(VLTOTAL AS NUMERIC) AS R5, "
                          "CAST(VLBASE AS NUMERIC) AS R6, CAST(VLIMPOSTO AS NUMERIC) AS R7") +
           documentFilter(range, values) + QStringLiteral(" ORDER BY DTEMISSAO, NRDOCUMENTO, CDSERIE");
}

std::unique_ptr<DocumentCursor> RegisterRepository::documents(const DocumentRange &range)
{
    QVariantList values;
    if (pg_conn *connection = PgCopyCursor::handleOf(m_database))
        return std::make_unique<PgCopyCursor>(connection, copyQuery(range, &values), values);
    sqlite3 *handle = SqliteDocumentCursor::handleOf(m_database);
    const QString sql = documentQuery(range, handle != nullptr, &values);
    if (handle)
        return std::make_unique<SqliteDocumentCursor>(handle, sql.toUtf8(), values);
    return std::make_unique<SqlDocumentCursor>(run(sql, values));
}

std::optional<std::pair<qint64, qint64>> RegisterRepository::numberRange(const QString &empresa,
                                                                         const QDate &day)
{
    QSqlQuery q = run(QStringLiteral("SELECT MIN(NRDOCUMENTO), MAX(NRDOCUMENTO) FROM DOCFISCAL "
                                     "WHERE CDEMPRESA = ? AND DTEMISSAO = ?"),
                      {empresa, iso(day)});
    if (!q.next() || q.value(0).isNull())
        return std::nullopt;
    bool lowOk = false;
    bool highOk = false;
    const qint64 low = q.value(0).toLongLong(&lowOk);
    const qint64 high = q.value(1).toLongLong(&highOk);
    if (!lowOk || !highOk)
        return std::nullopt;
    return std::pair(low, high);
}

bool RegisterRepository::beginSnapshot()
{
    if (!m_database.transaction())
        return false;
    if (m_database.driverName() == u"QSQLITE") {
        // BEGIN takes no lock until something is read: reading now keeps writers from committing until
        // the snapshot ends, whatever the generation reads on this connection afterwards.
        QSqlQuery q(m_database);
        if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !q.next()) {
            m_database.rollback();
            return false;
        }
    }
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

QString RegisterRepository::exportSnapshot()
{
    if (m_database.driverName() != u"QPSQL")
        return QString();
    QSqlQuery q(m_database);
    if (q.exec(QStringLiteral("SELECT pg_export_snapshot()")) && q.next())
        return q.value(0).toString();
    // The failure aborted the transaction.
    endSnapshot();
    beginSnapshot();
    return QString();
}

std::optional<int> RegisterRepository::freeConnections()
{
    if (m_database.driverName() != u"QPSQL")
        return std::nullopt;
    QSqlQuery q =
        run(QStringLiteral("SELECT CAST(current_setting('max_connections') AS INTEGER) - "
                           "CAST(current_setting('superuser_reserved_connections') AS INTEGER) - "
                           "(SELECT COUNT(*) FROM pg_stat_activity WHERE backend_type = 'client backend')"),
            {});
    if (!q.next())
        return std::nullopt;
    return q.value(0).toInt();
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
