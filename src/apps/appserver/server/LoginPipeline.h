#pragma once

#include "LoginLimits.h"
#include "ServerStore.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <optional>

// Password checks, few at a time, behind a queue bounded overall and per address. A check waits for its
// turn under the login limits; a check whose client has gone is dropped before it runs and counts as a
// failure of its address. A new check is refused at once when the queue is full, when its address has
// its share queued, or by chance once the queue is half full (the more, the likelier); a queued check is
// never pushed out. The pace per user name holds both here and in the store, where every server sharing
// it draws on one bucket per name. Used from the network thread only.
class LoginPipeline : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        int workers = 2; // each check takes tens of MiB for a moment
        int capacity = 32;
        int perPeer = 4;
        LoginLimits::Options limits;
    };
    // The user's record when the name is known, and whether the password matched.
    using Done = std::function<void(const std::optional<UserRecord> &user, bool ok)>;

    LoginPipeline(Options options, ServerStore &store, QObject *parent = nullptr);
    ~LoginPipeline() override; // waits for running checks

    // Queues the check; done runs on this thread while owner lives. False: refused, done never runs.
    bool submit(QObject *owner, const QString &peer, const QString &address, const QString &user,
                const QByteArray &password, Done done);
    // A login refused without a check.
    void refusedWithoutCheck(const QString &peer, const QString &address);
    int answerDelayMs(const QString &address) const { return m_limits.answerDelayMs(address); }

private:
    struct Pending
    {
        QPointer<QObject> owner;
        QString peer;
        QString address;
        QString user;
        QByteArray password;
        Done done;
    };

    void schedule();
    void dropGone();
    void start(Pending pending);
    bool earlyDrop() const;
    void audit(const QList<LoginLimits::Change> &changes, const QString &peer);
    void expireLimits();
    qint64 sharedWaitMs(const QString &user, QHash<QString, qint64> &known) const;

    Options m_options;
    ServerStore &m_store;
    LoginLimits m_limits;
    ServerStore::CheckPace m_pace; // per user name, in the store: shared by every server on it
    QThreadPool m_pool;
    QList<Pending> m_queue;        // oldest first
    QHash<QString, int> m_running; // per address
    int m_runningTotal = 0;
    QTimer m_wake;
    QTimer m_expiry;
};
