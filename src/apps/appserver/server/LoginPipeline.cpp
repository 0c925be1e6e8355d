/*
 * Carries a password check from request to answer. A submitted check joins m_queue, schedule picks
 * one that both the limits in memory and the store's shared pace let through, and start verifies
 * it on the pool. The completion runs back on this object's thread, where it counts the outcome,
 * answers the owner and calls schedule again, so a finished check makes room for the next. Queue,
 * counters and limits stay on that thread and need no lock; the pool's work holds its own hash and
 * password.
 */
#include "LoginPipeline.h"

#include "LogText.h"
#include "OffThread.h"
#include "PasswordHash.h"
#include "ServerLog.h"

#include <QDateTime>

#include <sodium.h>

#include <algorithm>
#include <utility>

LoginPipeline::LoginPipeline(Options options, ServerStore &store, QObject *parent)
    : QObject(parent), m_options(options), m_store(store), m_limits(options.limits)
{
    // With the default limits this is a burst of 5, then 30 - 5 = 25 more per 60000 ms.
    m_pace = {m_limits.userBurst(), m_limits.userRefillPerMinute(), m_limits.minuteMs()};
    m_pool.setMaxThreadCount(std::max(1, m_options.workers));
    m_wake.setSingleShot(true);
    connect(&m_wake, &QTimer::timeout, this, &LoginPipeline::schedule);
    connect(&m_expiry, &QTimer::timeout, this, &LoginPipeline::expireLimits);
    m_expiry.start(int(std::min<qint64>(m_limits.minuteMs(), 3600000)));
}

LoginPipeline::~LoginPipeline()
{
    m_pool.waitForDone();
}

bool LoginPipeline::submit(QObject *owner, const QString &peer, const QString &address, const QString &user,
                           const QByteArray &password, Done done)
{
    // Entries of departed clients go first, or they would still fill the capacity and the
    // address's share counted below.
    dropGone();
    const auto queued = std::count_if(m_queue.cbegin(), m_queue.cend(),
                                      [&](const Pending &p) { return p.address == address; });
    if (m_queue.size() >= m_options.capacity || queued >= m_options.perPeer || earlyDrop())
        return false;
    // The administrator may have lifted the name's limit from another process.
    if (m_limits.userLimited(user) && !m_store.limitedSince(user))
        m_limits.lift(user);
    m_queue.append({owner, peer, address, user, password, std::move(done)});
    // May start the check at once, but done still comes later through the event loop, not from
    // inside submit.
    schedule();
    return true;
}

void LoginPipeline::refusedWithoutCheck(const QString &peer, const QString &address)
{
    audit(m_limits.failedWithoutCheck(address), peer);
}

// Random early drop: from half full on, a new check is refused with a chance rising from 30 % to 100 %.
bool LoginPipeline::earlyDrop() const
{
    // With capacity 32 the drop starts at 16 queued: 16 give a chance of 0.3, 24 give 0.3 + 0.7 *
    // 8 / 16 = 0.65. The test of capacity against start keeps the division below from a zero
    // divisor when capacity is 0.
    const qsizetype start = m_options.capacity / 2;
    const qsizetype queued = m_queue.size();
    if (queued < start || m_options.capacity <= start)
        return false;
    const double chance = 0.3 + 0.7 * double(queued - start) / double(m_options.capacity - start);
    return randombytes_uniform(1000) < quint32(chance * 1000);
}

void LoginPipeline::dropGone()
{
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        if (it->owner) {
            ++it;
            continue;
        }
        // Hanging up while waiting for a turn gains nothing: it counts as a failure of the address.
        const QString peer = it->peer;
        const QString address = it->address;
        it = m_queue.erase(it);
        audit(m_limits.failedWithoutCheck(address), peer);
    }
}

void LoginPipeline::schedule()
{
    dropGone();
    qint64 nextWake = -1;
    QHash<QString, qint64> shared; // the store's wait per user name, asked once a pass
    // Each turn starts at most one check and then scans anew, because a started check changes the
    // waits and the running counts.
    while (m_runningTotal < m_options.workers) {
        // The first ready check of the address with the fewest running: one address cannot take every worker.
        auto best = m_queue.end();
        for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
            qint64 wait = m_limits.waitMs(it->user, it->address);
            if (wait == 0)
                wait = sharedWaitMs(it->user, shared);
            if (wait > 0) {
                nextWake = nextWake < 0 ? wait : std::min(nextWake, wait);
                continue;
            }
            // The strict comparison leaves ties to the older entry; an address with 1 running
            // yields to a younger entry whose address has 0.
            if (best == m_queue.end() || m_running.value(it->address) < m_running.value(best->address))
                best = it;
        }
        if (best == m_queue.end())
            break;
        QString error;
        const qint64 wait = m_store.takeCheck(best->user, m_pace, error);
        if (wait > 0) { // another server took the name's last check meanwhile
            // Replaces the 0 noted earlier in this pass, so that the next scan holds the name back
            // and counts this wait towards nextWake; otherwise the same entry would be picked
            // again.
            shared.insert(best->user, wait);
            continue;
        }
        if (wait < 0) // the limits here still hold
            ServerLog::event(QStringLiteral("login pace not read: ") +
                             LogText::cut(error, LogText::ParamsChars));
        Pending pending = std::move(*best);
        m_queue.erase(best);
        start(std::move(pending));
    }
    // With all workers busy no timer is needed, since a finishing check calls schedule. The cap of
    // an hour keeps the value within int, and an early wake just costs another pass.
    if (nextWake >= 0 && m_runningTotal < m_options.workers)
        m_wake.start(int(std::min<qint64>(nextWake, 3600000)));
}

qint64 LoginPipeline::sharedWaitMs(const QString &user, QHash<QString, qint64> &known) const
{
    auto it = known.constFind(user);
    if (it == known.cend())
        it = known.insert(user, m_store.checkWaitMs(user, m_pace));
    return *it;
}

void LoginPipeline::start(Pending pending)
{
    m_limits.checkStarted(pending.user, pending.address);
    ++m_runningTotal;
    ++m_running[pending.address];
    const std::optional<UserRecord> record = m_store.user(pending.user);
    const QString hash = record ? record->hash : QString();
    QByteArray password = std::exchange(pending.password, {});
    OffThread::run(
        m_pool, this,
        [hash, password = std::move(password)]() mutable {
            static const QString decoy =
                PasswordHash::decoy(); // an unknown user costs as much as a known one
            // Verification comes first in the expression, so it runs for unknown names too; a
            // match with the decoy still yields false because hash is empty.
            const bool ok = PasswordHash::verify(hash.isEmpty() ? decoy : hash, password) && !hash.isEmpty();
            sodium_memzero(password.data(), size_t(password.size()));
            return ok;
        },
        [this, pending = std::move(pending), record](bool ok) {
            --m_runningTotal;
            if (--m_running[pending.address] <= 0)
                m_running.remove(pending.address);
            // Counted whether or not the client is still there to hear it.
            const bool right = ok && record && record->enabled;
            // A disabled user with the right password counts as a failure here, while done still
            // gets ok as true along with the record.
            audit(m_limits.checked(pending.user, pending.address, right), pending.peer);
            if (QString error; right && !m_store.clearChecks(pending.user, error))
                ServerLog::event(QStringLiteral("login pace not reset: ") +
                                 LogText::cut(error, LogText::ParamsChars));
            if (pending.owner) {
                pending.done(record, ok);
            } else {
                // Its line in the audit all the same: every check run is on record.
                AuditEntry entry;
                entry.time = QDateTime::currentDateTimeUtc();
                entry.event = QStringLiteral("login");
                entry.user = LogText::cut(pending.user);
                entry.peer = pending.peer;
                entry.outcome = QStringLiteral("refused: client left");
                QString error;
                if (!m_store.append(entry, error))
                    ServerLog::event(QStringLiteral("audit not written: ") +
                                     LogText::cut(error, LogText::ParamsChars));
            }
            schedule();
        });
}

void LoginPipeline::audit(const QList<LoginLimits::Change> &changes, const QString &peer)
{
    for (const LoginLimits::Change &change : changes) {
        QString error;
        // Limits of names go to the store, those of addresses stay in memory. The call comes
        // before the test of change.set, so a lift is passed on too.
        if (change.user && !m_store.setLimited(change.key, change.set, error) && change.set)
            ServerLog::event(QStringLiteral("limit not stored: ") +
                             LogText::cut(error, LogText::ParamsChars));
        AuditEntry entry;
        entry.time = QDateTime::currentDateTimeUtc();
        entry.event = QStringLiteral("limit");
        entry.user = change.user ? LogText::cut(change.key) : QString();
        // For an address limit the key is the address itself; for a name it is the peer whose
        // attempt changed the limit, empty on expiry.
        entry.peer = change.user ? peer : change.key;
        entry.outcome = (change.set ? QStringLiteral("set: ") : QStringLiteral("lifted: ")) + change.why;
        if (!m_store.append(entry, error))
            ServerLog::event(QStringLiteral("audit not written: ") +
                             LogText::cut(error, LogText::ParamsChars));
        ServerLog::event(QStringLiteral("limit %1 %2 %3: %4")
                             .arg(change.set ? QStringLiteral("set") : QStringLiteral("lifted"),
                                  change.user ? QStringLiteral("user") : QStringLiteral("address"),
                                  LogText::name(change.key), change.why));
    }
}

void LoginPipeline::expireLimits()
{
    audit(m_limits.expire(), QString());
    // The store's cutoff is in wall-clock time, unlike m_limits, which counts on an elapsed timer
    // of this process.
    m_store.dropQuietChecks(QDateTime::currentMSecsSinceEpoch() - m_limits.forgetMs());
}
