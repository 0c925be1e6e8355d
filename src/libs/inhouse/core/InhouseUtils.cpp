/*
 * Small helpers for the screens: error messages, blank-entry checks, zero-padded codes and month
 * boundaries.
 */
#include "InhouseUtils.h"

#include "Exception.h"
#include "MessageDialog.h"

void MensErro(const QString &text, bool stop)
{
    MessageDlg(text, TMsgDlgType::mtError);
    if (stop)
        Abort();
}

bool EmptyString(const QString &text)
{
    // A masked field shows blanks for its empty positions, and a month editor its separators.
    for (const QChar c : text) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('/'))
            return false;
    }
    return true;
}

QString Ajusta(const QString &code, int width)
{
    QString trimmed = code.trimmed();
    // Without this return a blank code would be padded into zeros: "  " at width 3 would give
    // "000".
    if (trimmed.isEmpty())
        return trimmed;
    return trimmed.rightJustified(width, QLatin1Char('0'));
}

QDate PriDiaMes(const QDate &date)
{
    return QDate(date.year(), date.month(), 1);
}

QDate UltDiaMes(quint16 month, quint16 year)
{
    const QDate first(year, month, 1);
    // February 2024 gives day 29; month 13 makes first invalid, daysInMonth 0 and the result
    // invalid.
    return QDate(year, month, first.daysInMonth());
}
