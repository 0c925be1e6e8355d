/*
 * Parses the announced size and SHA-256 of an archive from "name=value" items joined by "&". The
 * result is all or nothing: one bad, repeated or missing item gives back an expectation with
 * nothing announced.
 */
#include "ArchiveExpectation.h"

#include <QStringList>

namespace {

// Eighteen nines are below the qint64 limit of about 9.2e18, so toLongLong() cannot overflow on
// text that passed isDigits().
constexpr int MaxSizeDigits = 18; // stays within qint64
constexpr int Sha256HexDigits = 64;

bool isDigits(QStringView text, int maxDigits)
{
    if (text.isEmpty() || text.size() > maxDigits)
        return false;
    // Only ASCII digits pass, so a sign or a blank is refused.
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

bool isHex(QStringView text)
{
    if (text.size() != Sha256HexDigits)
        return false;
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return true;
}

} // namespace

ArchiveExpectation ArchiveExpectation::parse(const QString &text, bool *ok)
{
    *ok = true;
    if (text.isEmpty())
        return {};
    ArchiveExpectation result;
    bool haveSize = false;
    bool haveSha = false;
    for (const QString &item : text.split(u'&')) {
        const qsizetype equals = item.indexOf(u'=');
        const QStringView name = QStringView(item).left(equals);
        const QStringView value = QStringView(item).mid(equals + 1);
        // An item without "=" has equals at -1 and fails here; a second Size falls through to the
        // refusal.
        if (equals > 0 && !haveSize && name.compare(QLatin1StringView("Size"), Qt::CaseInsensitive) == 0 &&
            isDigits(value, MaxSizeDigits)) {
            result.size = value.toLongLong();
            haveSize = true;
        } else if (equals > 0 && !haveSha &&
                   name.compare(QLatin1StringView("Sha256"), Qt::CaseInsensitive) == 0 && isHex(value)) {
            result.sha256 = value.toLatin1().toLower();
            haveSha = true;
        } else {
            *ok = false;
            return {};
        }
    }
    *ok = haveSize && haveSha;
    return *ok ? result : ArchiveExpectation();
}
