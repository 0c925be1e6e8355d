#pragma once

#include <QString>

// The server's register parameters of one company (table PARAMREDF).
struct RegisterParameters
{
    QString cnpj;
    QString responsavel;
    QString telefone;
    QString uf;
    QString municipio;
    QString versao;

    // The telephone is the only one a header can do without.
    bool isComplete() const
    {
        return !cnpj.trimmed().isEmpty() && !responsavel.trimmed().isEmpty() && !uf.trimmed().isEmpty() &&
               !municipio.trimmed().isEmpty() && !versao.trimmed().isEmpty();
    }
};
