#pragma once

#include "InhouseExport.h"

#include <QDate>
#include <QString>

// Shows text as an error once; with stop, then raises EAbort so the running handler ends silently.
// Without stop it only shows the text.
INHOUSE_EXPORT void MensErro(const QString &text, bool stop);

// True when the text holds no entry: empty or only blanks (an untouched edit, masked field, or month
// editor shows blanks).
INHOUSE_EXPORT bool EmptyString(const QString &text);

// A code as the database stores it: blanks removed, then left-filled with '0' to width ("1" -> "01").
// A code already as wide or wider is returned without its blanks, unchanged otherwise.
INHOUSE_EXPORT QString Ajusta(const QString &code, int width);

INHOUSE_EXPORT QDate PriDiaMes(const QDate &date);
INHOUSE_EXPORT QDate UltDiaMes(quint16 month, quint16 year);
