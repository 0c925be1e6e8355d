/*
 * Splits a date into year, month and day, with 0 in all three for an invalid date.
 */
#include "DateUtils.h"

void DecodeDate(const QDate &date, quint16 &year, quint16 &month, quint16 &day)
{
    if (!date.isValid()) {
        year = month = day = 0;
        return;
    }
    year = static_cast<quint16>(date.year());
    month = static_cast<quint16>(date.month());
    day = static_cast<quint16>(date.day());
}
