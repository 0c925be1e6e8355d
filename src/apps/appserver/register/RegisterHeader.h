#pragma once

#include <QDate>
#include <QString>

// What the header record of a register holds: the company, its register parameters and the period.
struct RegisterHeader
{
    QString empresa; // company code
    QString cnpj;    // digits; punctuation is dropped when written
    QString nomeEmpresa;
    QString inscricao; // empty when the register covers every registration
    QDate primeiroDia;
    QDate ultimoDia;
    QString imposto; // tax code
    QString responsavel;
    QString telefone; // digits; punctuation is dropped when written
    QString uf;
    QString municipio;
    QString versao; // layout version the company files under
};
