#pragma once

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// [Server] TrustedProxies: the load balancers allowed to name the client with a PROXY header, as
// addresses or subnets separated by commas ("10.0.0.5, 10.0.1.0/24"). Empty: no balancer.
class TrustedProxies
{
public:
    static std::optional<TrustedProxies> parse(const QString &text, QString &error);

    bool isEmpty() const { return m_subnets.isEmpty(); }
    bool contains(const QHostAddress &address) const;

private:
    QList<QPair<QHostAddress, int>> m_subnets;
};
