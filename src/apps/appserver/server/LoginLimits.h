#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// How often a password may be checked, per user name (across all addresses) and per address (across all
// names). The gate is on the check itself: an attempt waits for its turn before it is checked, so that a
// client hanging up early gains nothing. Durations count in a "minute" of minuteMs, which tests shorten.
// Used from the network thread only.
class LoginLimits
{
public:
    struct Options
    {
        qint64 minuteMs = 60000;
        int userChecksPerMinute = 30; // a burst of failuresBeforeLimit, then an even pace
        int failuresBeforeLimit = 5;
        int peerChecksPerMinute = 10; // from an address past failuresBeforeLimit failures
    };
    // A limit set or lifted, for the audit.
    struct Change
    {
        bool user = true; // else an address
        QString key;
        bool set = true;
        QString why;
    };

    explicit LoginLimits(Options options);

    // How long a check of user from address must still wait; 0 when it may run now.
    qint64 waitMs(const QString &user, const QString &address);
    void checkStarted(const QString &user, const QString &address);
    QList<Change> checked(const QString &user, const QString &address, bool ok);
    // A refusal that ran no check (no credentials, a full queue, a client gone before its turn).
    QList<Change> failedWithoutCheck(const QString &address);
    // How long the refusal's answer waits: doubling with the address's failures.
    int answerDelayMs(const QString &address) const;

    bool userLimited(const QString &user) const;
    // The administrator lifted the limit of user.
    void lift(const QString &user);
    // Limits quiet for long enough end.
    QList<Change> expire();

    qint64 minuteMs() const { return m_options.minuteMs; }
    // The pace per user name: a burst of failuresBeforeLimit, then refilled up to userChecksPerMinute.
    int userBurst() const { return m_options.failuresBeforeLimit; }
    int userRefillPerMinute() const { return m_options.userChecksPerMinute - m_options.failuresBeforeLimit; }
    qint64 forgetMs() const;

private:
    struct UserState
    {
        double tokens = 0;
        qint64 refilled = 0;
        int failures = 0;
        bool limited = false;
        qint64 lastFailure = 0;
    };
    struct PeerState
    {
        int failures = 0;
        qint64 nextCheck = 0;
        bool limited = false;
        qint64 lastFailure = 0;
    };

    qint64 now() const { return m_clock.elapsed(); }
    UserState *userState(const QString &user);
    PeerState *peerState(const QString &address);
    void refill(UserState &state) const;
    void peerFailed(const QString &address, PeerState &state, QList<Change> &changes);
    qint64 scaled(qint64 ms) const { return ms * m_options.minuteMs / 60000; }

    Options m_options;
    QElapsedTimer m_clock;
    QHash<QString, UserState> m_users;
    QHash<QString, PeerState> m_peers;
};
