#pragma once

#include "ControlState.h"

#include <QString>
#include <QStringList>

// The observation lines of the automation mode. Texts are JSON strings: quotes, backslashes and control
// characters escaped, everything else (accents, trailing blanks) kept as it is.
namespace AutomationFormat {

QString jsonString(const QString &text);

QString stateLine(const ControlState &state);
QString appLine(int screens, bool boIdCriado, bool frmRedf, int cursor);
QString messageLine(const QString &kind, const QString &text);
QString waitLine(const QString &caption); // a null caption: the animation was hidden
QString listLine(const QString &title, int rows);
QString rowLine(int row, const QStringList &columns);
QString refusedLine(const QString &name, const QString &focusedName); // an empty focusedName: "none"
QString progressLine(const QString &phase, qint64 done, qint64 total);

} // namespace AutomationFormat
