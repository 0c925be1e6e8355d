#include "DecimalCents.h"

namespace {

constexpr int kMaxDigits = 15;

bool allDigits(QStringView text)
{
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

} // namespace

std::optional<qint64> DecimalCents::parse(const QString &text)
{
    QStringView rest(text);
    const bool negative = rest.startsWith(u'-');
    if (negative)
        rest = rest.mid(1);
    const qsizetype dot = rest.indexOf(u'.');
    QStringView whole = dot < 0 ? rest : rest.left(dot);
    QString fraction = dot < 0 ? QString() : rest.mid(dot + 1).toString();
    // PostgreSQL writes the scale's zeros ("12.50"); drop zeros past the cents so "1.500" stays exact.
    while (fraction.size() > 2 && fraction.endsWith(u'0'))
        fraction.chop(1);
    if (whole.isEmpty() || !allDigits(whole) || !allDigits(fraction) || fraction.size() > 2 ||
        (dot >= 0 && rest.mid(dot + 1).isEmpty()))
        return std::nullopt;
    while (whole.size() > 1 && whole.startsWith(u'0'))
        whole = whole.mid(1);
    if (whole.size() + 2 > kMaxDigits)
        return std::nullopt;
    const qint64 cents = whole.toLongLong() * 100 + fraction.leftJustified(2, u'0').toLongLong();
    return negative ? -cents : cents;
}
