#pragma once

#include "DocumentCursor.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

// Documents through QSqlQuery of typed columns: registration, date (a date), number, series,
// counterpart, then the three values as integer cents. For engines without a native cursor.
class SqlDocumentCursor : public DocumentCursor
{
public:
    // The rows of one forward-only query.
    explicit SqlDocumentCursor(QSqlQuery query);
    // The rows of a server-side cursor that declareSql opens (inside the caller's transaction), read in
    // batches of fetchSql: one round trip per batch instead of one per row, memory bound by a batch.
    SqlDocumentCursor(const QSqlDatabase &database, const QString &declareSql, QString fetchSql);

    bool next(DocumentRow *row) override;

private:
    bool step();

    QSqlQuery m_query;
    QString m_fetchSql; // empty: a single query
    bool m_batchHadRows = false;
    QString m_inscricao;
    QString m_serie;
    QString m_participante;
};
