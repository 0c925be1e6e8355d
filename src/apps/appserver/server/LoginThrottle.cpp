/*
 * Turns repeated refusals into growing delays, with one count per address that a success removes
 * or quiet time resets.
 */
#include "LoginThrottle.h"

#include <algorithm>

namespace {
constexpr qint64 ForgetMs = qint64{15} * 60 * 1000;
constexpr qsizetype MaxAddresses = 4096;
} // namespace

int LoginThrottle::failureDelayMs(const QString &address)
{
    if (m_failures.size() >= MaxAddresses)
        dropForgotten();
    Failures &f = m_failures[address];
    // A new entry's timer counts as expired, so it starts from 0 as well.
    if (f.forget.hasExpired())
        f.count = 0;
    f.count = std::min(f.count + 1, 30);
    f.forget.setRemainingTime(ForgetMs);
    // Doubles from 250 ms: the 4th refusal waits 2000, the 8th would give 32000 and is capped at
    // 30000.
    const qint64 delay = qint64(FirstDelayMs) << std::min(f.count - 1, 16);
    return int(std::min<qint64>(delay, MaxDelayMs));
}

void LoginThrottle::succeeded(const QString &address)
{
    m_failures.remove(address);
}

void LoginThrottle::dropForgotten()
{
    m_failures.removeIf([](const auto &entry) { return entry.value().forget.hasExpired(); });
    if (m_failures.size() >= MaxAddresses)
        m_failures.clear(); // a flood of addresses: start over rather than grow
}
