#pragma once

#include <QDate>
#include <QString>

// One fiscal document of a register; values in cents.
struct FiscalDocument
{
    QString inscricao; // registration the document belongs to, may be empty
    QDate emissao;
    qint64 numero = 0;
    QString serie;
    QString participante; // CNPJ (14 digits) or CPF (11 digits) of the counterpart, may be empty
    qint64 valorTotal = 0;
    qint64 valorBase = 0;
    qint64 valorImposto = 0;
};
