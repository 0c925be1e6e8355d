#pragma once

#include <QDate>
#include <QString>

#include <optional>

// Where a part of a register's documents begins or ends, in the order of the index (date, number):
// the first document on that day, or the first with that number or a later one on that day.
struct DocumentKey
{
    QDate day;
    std::optional<qint64> numero;
};

// The documents of one register, or a contiguous part of them in register order: from lower (included)
// to upper (left out); no bound is the start or the end of the period.
struct DocumentRange
{
    QString empresa;
    QString inscricao; // empty: every registration
    QDate primeiroDia;
    QDate ultimoDia;
    std::optional<DocumentKey> lower;
    std::optional<DocumentKey> upper;
};
