/*
 * Turns the rows of the query it is given into DocumentRow records, taking the three values as
 * whole cents with no scaling. next() returns false at the end of the rows and throws
 * RepositoryError for a failed read or a number, date or value that does not convert. Texts are
 * kept in members, so what a row refers to lasts only until the following next().
 */
#include "SqlDocumentCursor.h"

#include "RepositoryError.h"

#include <QDate>
#include <QSqlError>
#include <QVariant>

namespace {

qint64 cents(const QSqlQuery &query, int column, qint64 numero, const QString &serie, const char *name)
{
    bool ok = false;
    const QVariant value = query.value(column);
    const qint64 cents = value.toLongLong(&ok);
    // A NULL can convert to 0 with ok set; the isNull test keeps a missing value from being
    // counted as zero.
    if (!ok || value.isNull())
        throw RepositoryError(QStringLiteral("valor \"%1\" inválido em %2 do documento fiscal %3 série %4")
                                  .arg(value.toString(), QLatin1String(name))
                                  .arg(numero)
                                  .arg(serie));
    return cents;
}

} // namespace

SqlDocumentCursor::SqlDocumentCursor(QSqlQuery query) : m_query(std::move(query)) {}

bool SqlDocumentCursor::next(DocumentRow *row)
{
    if (!m_query.next()) {
        // The query also stops on a failed fetch, which must not pass for the end of the
        // documents.
        if (m_query.lastError().isValid())
            throw RepositoryError(m_query.lastError().text());
        return false;
    }
    m_inscricao = m_query.value(0).toString();
    bool ok = false;
    const qint64 numero = m_query.value(2).toLongLong(&ok);
    m_serie = m_query.value(3).toString();
    if (!ok)
        throw RepositoryError(
            QStringLiteral("número de documento fiscal inválido: \"%1\"").arg(m_query.value(2).toString()));
    const QDate emissao = m_query.value(1).toDate();
    if (!emissao.isValid())
        throw RepositoryError(
            QStringLiteral("data de emissão \"%1\" inválida no documento fiscal %2 série %3")
                .arg(m_query.value(1).toString())
                .arg(numero)
                .arg(m_serie));
    m_participante = m_query.value(4).toString();
    row->inscricao = m_inscricao;
    row->year = emissao.year();
    row->month = emissao.month();
    row->day = emissao.day();
    row->numero = numero;
    row->serie = m_serie;
    row->participante = m_participante;
    row->valorTotal = cents(m_query, 5, numero, m_serie, "VLTOTAL");
    row->valorBase = cents(m_query, 6, numero, m_serie, "VLBASE");
    row->valorImposto = cents(m_query, 7, numero, m_serie, "VLIMPOSTO");
    return true;
}
