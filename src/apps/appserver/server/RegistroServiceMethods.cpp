#include "RegistroServiceMethods.h"

#include <utility>

RegistroServiceMethods::RegistroServiceMethods(DatabaseSettings database, QString exportFolder,
                                               RegisterOptions options)
    : m_service(std::move(database), std::move(exportFolder), options)
{
}

QString RegistroServiceMethods::GetRegistro(const RegistroRequest &request, const GenerationControl &control)
{
    return m_service.GetRegistro(request, control);
}
