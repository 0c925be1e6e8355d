/*
 * Cuts a period into consecutive ranges whose upper key is the next one's lower key, so no
 * document is lost or read twice. With at least as many days as parts it only does date
 * arithmetic; with fewer, it asks the repository for each day's number range and cuts inside the
 * day.
 */
#include "PartPlan.h"

#include "RegisterRepository.h"

namespace {

DocumentRange part(const DocumentRange &whole, std::optional<DocumentKey> lower,
                   std::optional<DocumentKey> upper)
{
    DocumentRange range = whole;
    range.lower = lower;
    range.upper = upper;
    return range;
}

// The start of day, none for the period's first day (the period's own bound holds there).
std::optional<DocumentKey> dayStart(const DocumentRange &whole, const QDate &day)
{
    if (day <= whole.primeiroDia)
        return std::nullopt;
    return DocumentKey{day, std::nullopt};
}

std::optional<DocumentKey> dayEnd(const DocumentRange &whole, const QDate &day)
{
    if (day >= whole.ultimoDia)
        return std::nullopt;
    return DocumentKey{day.addDays(1), std::nullopt};
}

void splitByDays(const DocumentRange &whole, qint64 days, int parts, QList<DocumentRange> *out)
{
    for (int i = 0; i < parts; ++i) {
        // Integer division spreads the remainder: 31 days in 4 parts give days 1-7, 8-15, 16-23
        // and 24-31. As days >= parts, each run has at least one day.
        const QDate first = whole.primeiroDia.addDays(days * i / parts);
        const QDate last = whole.primeiroDia.addDays(days * (i + 1) / parts - 1);
        out->append(part(whole, dayStart(whole, first), dayEnd(whole, last)));
    }
}

void splitDay(const DocumentRange &whole, const QDate &day, int parts, RegisterRepository &repository,
              QList<DocumentRange> *out)
{
    const std::optional<std::pair<qint64, qint64>> numbers =
        parts > 1 ? repository.numberRange(whole.empresa, day) : std::nullopt;
    // Without two different numbers there is nothing to cut, and the day stays one part.
    if (!numbers || numbers->first >= numbers->second) {
        out->append(part(whole, dayStart(whole, day), dayEnd(whole, day)));
        return;
    }
    const qint64 low = numbers->first;
    const qint64 span = numbers->second - low + 1;
    std::optional<DocumentKey> lower = dayStart(whole, day);
    // Numbers 1 to 10 in 3 parts have span 10 and cuts at 4 and 7, giving 1-3, 4-6 and 7-10. The
    // outer parts keep the day's own bounds instead of the looked-up numbers, so they also cover
    // anything outside that range.
    for (int i = 1; i < parts; ++i) {
        const DocumentKey upper{day, low + span * i / parts};
        out->append(part(whole, lower, upper));
        lower = upper;
    }
    out->append(part(whole, lower, dayEnd(whole, day)));
}

} // namespace

QList<DocumentRange> PartPlan::split(const DocumentRange &whole, int parts, RegisterRepository &repository)
{
    const qint64 days = whole.primeiroDia.daysTo(whole.ultimoDia) + 1;
    if (parts <= 1 || days < 1)
        return {whole};
    QList<DocumentRange> out;
    if (days >= parts) {
        splitByDays(whole, days, parts, &out);
        return out;
    }
    // Rounded up, so the result may exceed the parts asked for: 8 parts over 3 days make 3 per
    // day, up to 9.
    const int perDay = int((parts + days - 1) / days);
    for (QDate day = whole.primeiroDia; day <= whole.ultimoDia; day = day.addDays(1))
        splitDay(whole, day, perDay, repository, &out);
    return out;
}
