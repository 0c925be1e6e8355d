/*
 * Reads fiscal documents from an executed query, one row for each next(). Columns are taken by
 * position: registration, date, number, series, counterpart, then the amounts, so the SELECT list
 * must keep that order. A number, date or amount that cannot be read throws RepositoryError
 * instead of yielding a partial row.
 */
#include "DocumentCursor.h"

#include "DecimalCents.h"
#include "RepositoryError.h"

#include <QSqlError>
#include <QVariant>

namespace {

qint64 cents(const QSqlQuery &query, int column, const FiscalDocument &document, const char *name)
{
    // A null column becomes empty text, which parse() refuses, so a missing amount throws too.
    const QString text = query.value(column).toString().trimmed();
    const std::optional<qint64> value = DecimalCents::parse(text);
    if (!value)
        throw RepositoryError(QStringLiteral("valor \"%1\" inválido em %2 do documento fiscal %3 série %4")
                                  .arg(text, QLatin1String(name))
                                  .arg(document.numero)
                                  .arg(document.serie));
    return *value;
}

} // namespace

DocumentCursor::DocumentCursor(QSqlQuery query) : m_query(std::move(query)) {}

bool DocumentCursor::next(FiscalDocument *document)
{
    // QSqlQuery::next() is false both at the end and on failure; only lastError() tells them
    // apart.
    if (!m_query.next()) {
        if (m_query.lastError().isValid())
            throw RepositoryError(m_query.lastError().text());
        return false;
    }
    // Filled apart and copied at the end, so a throw leaves *document untouched. Number and series
    // are read first because the later messages quote them.
    FiscalDocument d;
    d.inscricao = m_query.value(0).toString();
    bool ok = false;
    d.numero = m_query.value(2).toLongLong(&ok);
    d.serie = m_query.value(3).toString();
    if (!ok)
        throw RepositoryError(
            QStringLiteral("número de documento fiscal inválido: \"%1\"").arg(m_query.value(2).toString()));
    // PostgreSQL gives a date, SQLite the stored "YYYY-MM-DD" text; toDate() reads both.
    d.emissao = m_query.value(1).toDate();
    if (!d.emissao.isValid())
        throw RepositoryError(
            QStringLiteral("data de emissão \"%1\" inválida no documento fiscal %2 série %3")
                .arg(m_query.value(1).toString())
                .arg(d.numero)
                .arg(d.serie));
    d.participante = m_query.value(4).toString();
    d.valorTotal = cents(m_query, 5, d, "VLTOTAL");
    d.valorBase = cents(m_query, 6, d, "VLBASE");
    d.valorImposto = cents(m_query, 7, d, "VLIMPOSTO");
    *document = d;
    return true;
}
