#pragma once

#include "InhouseExport.h"

#include <QDate>
#include <QString>

// Shows text as an error once; with stop, then raises EAbort so the running handler ends silently.
// Without stop it only shows the text.
INHOUSE_EXPORT void MensErro(const QString &text, bool stop);

// True when the text holds no entry: empty, or only blanks and '/' (an untouched masked field shows
// blanks, an untouched month editor its mask's blanks and separators).
INHOUSE_EXPORT bool EmptyString(const QString &text);

// A code as the database stores it: surrounding blanks removed, then left-filled with '0' to width
// ("1" -> "01", " 1" -> "01"). A code already as wide or wider is returned without its blanks; an empty
// or blank code gives "".
INHOUSE_EXPORT QString Ajusta(const QString &code, int width);

// First day of the date's month; last day of the month (leap years included). Invalid in, invalid out.
INHOUSE_EXPORT QDate PriDiaMes(const QDate &date);
INHOUSE_EXPORT QDate UltDiaMes(quint16 month, quint16 year);
