#pragma once

#include "RegistroService.h"

#include <QString>

// What the server's methods need of the register generator. GetRegistro may be called from several
// worker threads at once; DelArquivo from the network thread.
class RegistroMethods
{
public:
    virtual ~RegistroMethods() = default;
    virtual QString GetRegistro(const RegistroRequest &request) = 0;
    virtual bool DelArquivo(const QString &nomeArquivo, QString &error) = 0;
};
