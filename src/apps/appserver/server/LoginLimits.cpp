/*
 * Slows repeated login attempts by user name and by client address. The caller asks waitMs how
 * long to hold a check, calls checkStarted when it begins and checked when the answer is known;
 * failedWithoutCheck counts a failure against the address alone. A name spends a token on each
 * check, right or wrong, while an address is spaced out only after enough failures. The returned
 * Change lists tell which limits began or ended.
 */
#include "LoginLimits.h"

#include <algorithm>

namespace {
constexpr qint64 ForgetMs = qint64{15} * 60 * 1000; // a limit ends after this long without a failure
constexpr qsizetype MaxTracked = 4096;              // names or addresses; beyond it new ones go untracked
constexpr qint64 FirstAnswerDelayMs = 250;
constexpr qint64 MaxAnswerDelayMs = 30000;
} // namespace

LoginLimits::LoginLimits(Options options) : m_options(options)
{
    // Settings are raised to values the arithmetic can use. Allowing at least one more check than
    // failuresBeforeLimit keeps the refill rate above zero, and waitMs divides by that rate.
    m_options.minuteMs = std::max<qint64>(1, m_options.minuteMs);
    m_options.failuresBeforeLimit = std::max(1, m_options.failuresBeforeLimit);
    m_options.userChecksPerMinute =
        std::max(m_options.failuresBeforeLimit + 1, m_options.userChecksPerMinute);
    m_options.peerChecksPerMinute = std::max(1, m_options.peerChecksPerMinute);
    m_clock.start();
}

LoginLimits::UserState *LoginLimits::userState(const QString &user)
{
    auto it = m_users.find(user);
    if (it != m_users.end())
        return &*it;
    // A full table is swept once. If it is still full, the null return means no limit by this
    // name, and callers must test for it.
    if (m_users.size() >= MaxTracked)
        expire();
    if (m_users.size() >= MaxTracked)
        return nullptr;
    UserState state;
    state.tokens = m_options.failuresBeforeLimit;
    state.refilled = now();
    return &*m_users.insert(user, state);
}

LoginLimits::PeerState *LoginLimits::peerState(const QString &address)
{
    auto it = m_peers.find(address);
    if (it != m_peers.end())
        return &*it;
    if (m_peers.size() >= MaxTracked)
        expire();
    if (m_peers.size() >= MaxTracked)
        return nullptr;
    return &*m_peers.insert(address, PeerState{});
}

// A bucket of failuresBeforeLimit checks, refilled so that no minute holds more than userChecksPerMinute.
void LoginLimits::refill(UserState &state) const
{
    // With 5 failures before the limit and 10 checks per 60000 ms, 5 tokens come back each minute;
    // a burst of 5 plus those 5 makes the 10.
    const double perMs =
        double(m_options.userChecksPerMinute - m_options.failuresBeforeLimit) / double(m_options.minuteMs);
    const qint64 at = now();
    state.tokens =
        std::min<double>(m_options.failuresBeforeLimit, state.tokens + double(at - state.refilled) * perMs);
    state.refilled = at;
}

qint64 LoginLimits::waitMs(const QString &user, const QString &address)
{
    qint64 wait = 0;
    if (UserState *state = userState(user)) {
        refill(*state);
        if (state->tokens < 1) {
            const double perMs = double(m_options.userChecksPerMinute - m_options.failuresBeforeLimit) /
                                 double(m_options.minuteMs);
            // At 5 tokens per 60000 ms, an empty bucket waits 12000 ms; the extra 1 makes up for
            // the dropped fraction. Asking takes no token, only checkStarted does.
            wait = qint64((1 - state->tokens) / perMs) + 1;
        }
    }
    // The spacing binds only from failuresBeforeLimit failures on, and the longer of the two waits
    // wins.
    if (const PeerState *state = peerState(address);
        state && state->failures >= m_options.failuresBeforeLimit)
        wait = std::max(wait, state->nextCheck - now());
    return std::max<qint64>(0, wait);
}

void LoginLimits::checkStarted(const QString &user, const QString &address)
{
    if (UserState *state = userState(user)) {
        refill(*state);
        state->tokens -= 1;
    }
    // At 6 checks per 60000 ms the next one is due 10000 ms from now. This is noted before the
    // address is limited too, so the spacing already holds when the limit begins.
    if (PeerState *state = peerState(address))
        state->nextCheck = now() + m_options.minuteMs / m_options.peerChecksPerMinute;
}

QList<LoginLimits::Change> LoginLimits::checked(const QString &user, const QString &address, bool ok)
{
    QList<Change> changes;
    UserState *name = userState(user);
    PeerState *peer = peerState(address);
    if (ok) {
        if (name && name->limited)
            changes.append({true, user, false, QStringLiteral("right password")});
        if (peer && peer->limited)
            changes.append({false, address, false, QStringLiteral("right password")});
        // A right password wipes both records, so the next attempt meets a full bucket.
        m_users.remove(user);
        m_peers.remove(address);
        return changes;
    }
    if (name) {
        ++name->failures;
        name->lastFailure = now();
        if (!name->limited && name->failures >= m_options.failuresBeforeLimit) {
            name->limited = true;
            changes.append({true, user, true, QStringLiteral("%1 failed checks").arg(name->failures)});
        }
    }
    if (peer)
        peerFailed(address, *peer, changes);
    return changes;
}

QList<LoginLimits::Change> LoginLimits::failedWithoutCheck(const QString &address)
{
    QList<Change> changes;
    if (PeerState *peer = peerState(address))
        peerFailed(address, *peer, changes);
    return changes;
}

void LoginLimits::peerFailed(const QString &address, PeerState &state, QList<Change> &changes)
{
    // The cap keeps the count from growing without end.
    state.failures = std::min(state.failures + 1, 1000);
    state.lastFailure = now();
    if (!state.limited && state.failures >= m_options.failuresBeforeLimit) {
        state.limited = true;
        changes.append({false, address, true, QStringLiteral("%1 failed logins").arg(state.failures)});
    }
}

int LoginLimits::answerDelayMs(const QString &address) const
{
    const int failures = m_peers.value(address).failures;
    // One failure gives 250 ms, two 500, seven 16000; eight would give 32000 and is cut to 30000.
    // The clamp bounds the shift for high counts.
    const qint64 delay = FirstAnswerDelayMs << std::clamp(failures - 1, 0, 16);
    return int(scaled(std::min(delay, MaxAnswerDelayMs)));
}

qint64 LoginLimits::forgetMs() const
{
    return scaled(ForgetMs);
}

bool LoginLimits::userLimited(const QString &user) const
{
    return m_users.value(user).limited;
}

void LoginLimits::lift(const QString &user)
{
    // Spent tokens and the failure count go along with the limit.
    m_users.remove(user);
}

QList<LoginLimits::Change> LoginLimits::expire()
{
    QList<Change> changes;
    const qint64 quiet = now() - scaled(ForgetMs);
    for (auto it = m_users.begin(); it != m_users.end();) {
        refill(*it);
        // A name must be quiet and its bucket full again: a new entry starts full, so dropping it
        // earlier would hand back spent tokens.
        if (it->lastFailure <= quiet && it->tokens >= m_options.failuresBeforeLimit) {
            if (it->limited)
                changes.append({true, it.key(), false, QStringLiteral("no failure for 15 minutes")});
            it = m_users.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_peers.begin(); it != m_peers.end();) {
        // An address still waiting for its next check is kept, or the wait would be lost.
        if (it->lastFailure <= quiet && it->nextCheck <= now()) {
            if (it->limited)
                changes.append({false, it.key(), false, QStringLiteral("no failure for 15 minutes")});
            it = m_peers.erase(it);
        } else {
            ++it;
        }
    }
    return changes;
}
