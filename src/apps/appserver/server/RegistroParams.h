#pragma once

#include "RegistroService.h"

#include <QJsonArray>
#include <QString>

#include <optional>

// The positional arguments of the server's methods, checked for their kinds. Errors are Portuguese:
// the client shows them to the user.
namespace RegistroParams {

// GetRegistro(imposto, empresa, inscrição, primeiro dia "YYYY-MM-DD", último dia "YYYY-MM-DD", arquivo)
std::optional<RegistroRequest> registro(const QJsonArray &params, QString &error);

// DelArquivo(arquivo)
std::optional<QString> arquivo(const QJsonArray &params, QString &error);

// GetConnectString()
bool none(const QJsonArray &params, const QString &method, QString &error);

} // namespace RegistroParams
