/*
 * Passes GetRegistro on to the RegistroService held here, so that callers need to know only the
 * RegistroMethods interface.
 */
#include "RegistroServiceMethods.h"

#include <utility>

RegistroServiceMethods::RegistroServiceMethods(DatabaseSettings database, RegisterOptions options)
    : m_service(std::move(database), options)
{
}

QString RegistroServiceMethods::GetRegistro(const RegistroRequest &request, const GenerationControl &control)
{
    return m_service.GetRegistro(request, control);
}
