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

// Empty when a typed register name is acceptable, else why not ("o caractere \":\" não é permitido"):
// every name the field's filter lets through except names of only dots and blanks, device names of
// another system, ":" and control characters, characters outside Windows-1252 and the ".redf-" names
// of this system's temporary files. ".x" and "a..b" are plain names.
QString problem(const QString &name);

// Empty when one name of a path inside the target folder (an archive's entry, folder by folder) is
// acceptable: as a typed name, without the length and character-set limits of the field, and not
// hidden, since only the register itself may carry a name that starts with ".".
QString entryProblem(const QString &name);

} // namespace FileNameRule
