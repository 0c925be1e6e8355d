#include "RegistroServiceMethods.h"

#include <utility>

RegistroServiceMethods::RegistroServiceMethods(ServerDatabaseSettings database, QString exportFolder,
                                               RegisterOptions options)
    : m_service(std::move(database), std::move(exportFolder), options)
{
}

QString RegistroServiceMethods::GetRegistro(const RegistroRequest &request)
{
    return m_service.GetRegistro(request);
}

bool RegistroServiceMethods::DelArquivo(const QString &nomeArquivo, QString &error)
{
    return m_service.DelArquivo(nomeArquivo, &error);
}
