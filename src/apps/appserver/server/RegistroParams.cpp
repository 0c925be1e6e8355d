/*
 * Turns the positional JSON arguments of a call into typed values, or gives an error text naming
 * the method and, for a wrong kind, the argument. The count is checked first, so the later steps
 * can take each position as present; texts are checked before conversion and dates after it.
 */
#include "RegistroParams.h"

#include "AppServerContract.h"
#include "RpcCodec.h"

namespace RegistroParams {

namespace {

// In the order of GetRegistro's arguments. The size of this list is also the expected argument
// count, so adding a name changes which calls are accepted.
const QStringList RegistroNames = {
    QStringLiteral("código do imposto"), QStringLiteral("código da empresa"),
    QStringLiteral("inscrição"),         QStringLiteral("primeiro dia"),
    QStringLiteral("último dia"),        QStringLiteral("nome do arquivo"),
};

// The index counts from 0 but the user sees it from 1: index 3 reads "Parâmetro 4 (primeiro dia)".
QString wrongKind(const QString &method, int index, const QString &name, const QString &kind)
{
    return QStringLiteral("Parâmetro %1 (%2) de %3 inválido: esperado %4.")
        .arg(index + 1)
        .arg(name, method, kind);
}

bool count(const QJsonArray &params, qsizetype expected, const QString &method, QString &error)
{
    if (params.size() == expected)
        return true;
    error =
        QStringLiteral("%1 espera %2 parâmetro(s), recebeu %3.").arg(method).arg(expected).arg(params.size());
    return false;
}

} // namespace

std::optional<RegistroRequest> registro(const QJsonArray &params, QString &error)
{
    const QString method = AppServerContract::GetRegistro;
    if (!count(params, RegistroNames.size(), method, error))
        return std::nullopt;
    // Positions 3 and 4 are the dates, which are judged after conversion below.
    for (int i : {0, 1, 2, 5}) {
        if (!params.at(i).isString()) {
            error = wrongKind(method, i, RegistroNames.at(i), QStringLiteral("um texto"));
            return std::nullopt;
        }
    }
    RegistroRequest request;
    request.imposto = params.at(0).toString();
    request.empresa = params.at(1).toString();
    request.inscricao = params.at(2).toString();
    request.primeiroDia = RpcCodec::dateFromJson(params.at(3));
    request.ultimoDia = RpcCodec::dateFromJson(params.at(4));
    request.nomeArquivo = params.at(5).toString();
    // Validity of the converted date is the only test here, so the error names whichever of the
    // two fails first.
    for (int i : {3, 4}) {
        if (!(i == 3 ? request.primeiroDia : request.ultimoDia).isValid()) {
            error = wrongKind(method, i, RegistroNames.at(i), QStringLiteral("uma data AAAA-MM-DD"));
            return std::nullopt;
        }
    }
    return request;
}

std::optional<QString> arquivo(const QJsonArray &params, QString &error)
{
    const QString method = AppServerContract::DelArquivo;
    if (!count(params, 1, method, error))
        return std::nullopt;
    if (!params.at(0).isString()) {
        error = wrongKind(method, 0, QStringLiteral("nome do arquivo"), QStringLiteral("um texto"));
        return std::nullopt;
    }
    return params.at(0).toString();
}

// The method's name comes from the caller and serves only the error text.
bool none(const QJsonArray &params, const QString &method, QString &error)
{
    return count(params, 0, method, error);
}

} // namespace RegistroParams
