#pragma once

#include <QAnyStringView>
#include <QtGlobal>

// One fiscal document as a cursor hands it over: texts are views into the cursor's current row (valid
// until its next step), the date is split into its parts, values are in cents.
struct DocumentRow
{
    QAnyStringView inscricao; // may be empty
    int year = 0;             // 0: no valid date
    int month = 0;
    int day = 0;
    qint64 numero = 0;
    QAnyStringView serie;
    QAnyStringView participante; // CNPJ or CPF of the counterpart, punctuation allowed, may be empty
    qint64 valorTotal = 0;
    qint64 valorBase = 0;
    qint64 valorImposto = 0;
};
