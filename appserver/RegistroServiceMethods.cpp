#include "RegistroServiceMethods.h"

#include <utility>

RegistroServiceMethods::RegistroServiceMethods(ServerDatabaseSettings database, QString exportFolder)
    : m_service(std::move(database), std::move(exportFolder))
{
}

QString RegistroServiceMethods::GetRegistro(const RegistroRequest &request, const GenerationControl &control)
{
    return m_service.GetRegistro(request, control);
}
