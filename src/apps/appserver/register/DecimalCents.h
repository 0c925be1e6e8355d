#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

// Money read from the database as decimal text ("1234.5", "0.29"), turned into cents without passing
// through floating point.
class DecimalCents
{
public:
    // nullopt for anything but an optional "-", digits, and at most two decimals after a ".";
    // also for more than 15 digits in all (a NUMERIC(15,2)). Blanks around the text are ignored.
    static std::optional<qint64> parse(const QString &text);
    // The same for ASCII text, without allocating.
    static std::optional<qint64> parse(QByteArrayView text);
};
