#pragma once

#include <QString>

#include "FileNameRule.h"

// The typed file name as the server accepts it: one plain name inside the export folder, by the rule the
// screen and the extraction share.
namespace ExportFileName {

inline constexpr int kMaxLength = FileNameRule::MaxTypedLength;

// Empty when name is acceptable; otherwise why not, in Portuguese ("o caractere \"/\" não é permitido").
QString problem(const QString &name);

} // namespace ExportFileName
