/*
 * Parses a comma-separated list of addresses and subnets and tests peers against it. One bad entry
 * rejects the whole list.
 */
#include "TrustedProxies.h"

std::optional<TrustedProxies> TrustedProxies::parse(const QString &text, QString &error)
{
    TrustedProxies proxies;
    for (const QString &item : text.split(u',', Qt::SkipEmptyParts)) {
        const QString entry = item.trimmed();
        QPair<QHostAddress, int> subnet = QHostAddress::parseSubnet(entry);
        if (!entry.contains(u'/')) {
            const QHostAddress address(entry);
            subnet = {address, address.protocol() == QAbstractSocket::IPv6Protocol ? 128 : 32};
        }
        if (subnet.first.isNull() || subnet.second < 0) {
            error = QStringLiteral("\"%1\" não é um endereço IP nem uma sub-rede (10.0.0.5 ou 10.0.1.0/24)")
                        .arg(entry.left(64));
            return std::nullopt;
        }
        proxies.m_subnets.append(subnet);
    }
    return proxies;
}

bool TrustedProxies::contains(const QHostAddress &address) const
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    const QHostAddress plain = mapped ? QHostAddress(v4) : address;
    for (const auto &subnet : m_subnets) {
        if (plain.isInSubnet(subnet))
            return true;
    }
    return false;
}
