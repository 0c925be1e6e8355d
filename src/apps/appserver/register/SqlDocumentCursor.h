#pragma once

#include "DocumentCursor.h"

#include <QSqlQuery>
#include <QString>

// Documents through a forward-only QSqlQuery of typed columns: registration, date (a date), number,
// series, counterpart, then the three values as integer cents. For engines without a native cursor.
class SqlDocumentCursor : public DocumentCursor
{
public:
    explicit SqlDocumentCursor(QSqlQuery query);

    bool next(DocumentRow *row) override;

private:
    QSqlQuery m_query;
    QString m_inscricao;
    QString m_serie;
    QString m_participante;
};
