#pragma once

#include <QChar>
#include <QString>

// Which names a register may carry, and which names may stand inside the target folder. The screen
// refuses at Export what the server would refuse to generate or the extraction to write, so a name
// that passes the screen is always served and extracted. Reasons are Portuguese, to follow
// "Nome de arquivo inválido: ".
namespace FileNameRule {

inline constexpr int MaxTypedLength = 16;
inline constexpr int MaxNameBytes = 255;

// One of the twelve characters the file-name field refuses as they are typed.
bool isFilteredCharacter(QChar c);

// Empty when a typed register name is acceptable, else why not ("o caractere \":\" não é permitido").
QString problem(const QString &name);

// Empty when one name of a path inside the target folder (an archive's entry, folder by folder) is
// acceptable: no control character, no ":", not hidden (the "." names are where this system keeps
// its temporary files), no device name of another system, at most MaxNameBytes in UTF-8.
QString entryProblem(const QString &name);

} // namespace FileNameRule
