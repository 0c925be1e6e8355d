#pragma once

#include "FiscalDocument.h"

#include <QSqlQuery>

// The fiscal documents of one register, one at a time, in register order. Throws RepositoryError.
class DocumentCursor
{
public:
    explicit DocumentCursor(QSqlQuery query);

    // false at the end.
    bool next(FiscalDocument *document);

private:
    QSqlQuery m_query;
};
