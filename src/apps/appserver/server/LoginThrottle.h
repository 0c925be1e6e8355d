#pragma once

#include <QDeadlineTimer>
#include <QHash>
#include <QString>

// Refused logins per peer address: each refusal of the same address waits longer before it is answered,
// so that guessing passwords is slow. Forgets an address after a quiet quarter of an hour.
class LoginThrottle
{
public:
    // Records a refusal of address; the time to wait before answering it.
    int failureDelayMs(const QString &address);
    void succeeded(const QString &address);

    static constexpr int FirstDelayMs = 250;
    static constexpr int MaxDelayMs = 30000;

private:
    struct Failures
    {
        int count = 0;
        QDeadlineTimer forget;
    };
    void dropForgotten();

    QHash<QString, Failures> m_failures;
};
