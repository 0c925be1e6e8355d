/*
 * Converts decimal text to whole cents by splitting it at the dot and using integer arithmetic
 * only. Text outside the accepted form yields nullopt, never a rounded amount.
 */
#include "DecimalCents.h"

namespace {

constexpr int kMaxDigits = 15;

bool isBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool allDigits(QByteArrayView text)
{
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

qint64 valueOf(QByteArrayView digits)
{
    // Callers check the digits and the length first, so this can neither meet another character
    // nor overflow. Empty input gives 0, which serves amounts without decimals.
    qint64 value = 0;
    for (const char c : digits)
        value = value * 10 + (c - '0');
    return value;
}

} // namespace

std::optional<qint64> DecimalCents::parse(const QString &text)
{
    const QString trimmed = text.trimmed();
    for (const QChar c : trimmed) {
        if (c.unicode() >= 0x80)
            return std::nullopt;
    }
    return parse(QByteArrayView(trimmed.toLatin1()));
}

std::optional<qint64> DecimalCents::parse(QByteArrayView text)
{
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    const bool negative = text.startsWith('-');
    if (negative)
        text = text.sliced(1);
    const qsizetype dot = text.indexOf('.');
    QByteArrayView whole = dot < 0 ? text : text.first(dot);
    QByteArrayView fraction = dot < 0 ? QByteArrayView() : text.sliced(dot + 1);
    // "5." is refused here, and ".5" below because its whole part is empty.
    if (dot >= 0 && fraction.isEmpty())
        return std::nullopt;
    // PostgreSQL writes the scale's zeros ("12.50"); drop zeros past the cents so "1.500" stays exact.
    while (fraction.size() > 2 && fraction.back() == '0')
        fraction.chop(1);
    if (whole.isEmpty() || !allDigits(whole) || !allDigits(fraction) || fraction.size() > 2)
        return std::nullopt;
    while (whole.size() > 1 && whole.front() == '0')
        whole = whole.sliced(1);
    // Two digits are always reserved for the cents, so the whole part may have 13, leading zeros
    // not counted.
    if (whole.size() + 2 > kMaxDigits)
        return std::nullopt;
    // A single decimal means tenths: "-1.5" gives 1 * 100 + 5 * 10 = 150, then -150.
    qint64 cents = valueOf(whole) * 100 + valueOf(fraction) * (fraction.size() == 1 ? 10 : 1);
    return negative ? -cents : cents;
}
