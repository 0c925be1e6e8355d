#pragma once

#include "RegistroMethods.h"
#include "RegistroService.h"

// The server's methods served by the real register generator.
class RegistroServiceMethods : public RegistroMethods
{
public:
    RegistroServiceMethods(DatabaseSettings database, QString exportFolder, RegisterOptions options = {});

    QString GetRegistro(const RegistroRequest &request, const GenerationControl &control) override;

private:
    RegistroService m_service;
};
