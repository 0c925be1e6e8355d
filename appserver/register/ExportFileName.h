#pragma once

#include <QString>

// The typed file name as the server accepts it: one plain name inside the export folder.
class ExportFileName
{
public:
    static constexpr int kMaxLength = 16;

    // Empty when name is acceptable; otherwise why not, in Portuguese ("o caractere \"/\" não é permitido").
    static QString problem(const QString &name);
};
