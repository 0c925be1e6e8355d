#pragma once

#include "RegistroService.h"

#include <QString>

// What the server's methods need of the register generator. GetRegistro may be called from several
// worker threads at once; it puts the archive in control.folder and stops when control.cancelled says so.
class RegistroMethods
{
public:
    virtual ~RegistroMethods() = default;
    virtual QString GetRegistro(const RegistroRequest &request, const GenerationControl &control) = 0;
};
