/*
 * Sorts the text by its brackets and colons into one of three forms, checks host and port, and
 * rebuilds the URL form on request. A parse starts out Invalid and turns to None only at the end,
 * so each early return reports a bad address.
 */
#include "FtpAddress.h"

FtpAddress FtpAddress::parse(const QString &text)
{
    FtpAddress address;
    if (text.isEmpty()) {
        address.m_problem = Problem::Empty;
        return address;
    }
    QString host = text;
    QString port;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0)
            return address;
        // For "[::1]:2121" close is 4, so host is "::1" and rest is ":2121".
        host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':'))
                return address;
            port = rest.mid(1);
            if (port.isEmpty())
                return address;
        }
        if (!isIpv6Literal(host))
            return address;
        address.m_ipv6 = true;
    } else if (text.count(u':') > 1) {
        // A bare IPv6 address cannot carry a port.
        if (!isIpv6Literal(host))
            return address;
        address.m_ipv6 = true;
    } else {
        const qsizetype colon = text.indexOf(u':');
        if (colon >= 0) {
            host = text.left(colon);
            port = text.mid(colon + 1);
            // A colon with nothing after it is refused; only an address without a port keeps
            // DefaultPort.
            if (port.isEmpty())
                return address;
        }
        if (!isHostName(host))
            return address;
    }
    if (!port.isEmpty() && !parsePort(port, &address.m_port))
        return address;
    address.m_host = host;
    address.m_problem = Problem::None;
    return address;
}

QByteArray FtpAddress::authority() const
{
    // The brackets, dropped in parsing, keep the host's colons apart from the port's.
    const QByteArray host = m_ipv6 ? '[' + m_host.toUtf8() + ']' : m_host.toUtf8();
    return host + ':' + QByteArray::number(m_port);
}

bool FtpAddress::isHostName(const QString &host)
{
    if (host.isEmpty() || host.startsWith(u'.') || host.startsWith(u'-'))
        return false;
    for (const QChar c : host) {
        if (!(c.isLetterOrNumber() || c == u'-' || c == u'.' || c == u'_'))
            return false;
    }
    return true;
}

bool FtpAddress::isIpv6Literal(const QString &host)
{
    // Even the shortest IPv6 address, "::", has two colons.
    if (host.count(u':') < 2)
        return false;
    for (const QChar c : host) {
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!(hex || c == u':' || c == u'.'))
            return false;
    }
    return true;
}

bool FtpAddress::parsePort(const QString &text, int *port)
{
    // Five digits are at most 99999, which fits an int, so toInt() cannot overflow before the
    // range check.
    if (text.size() > 5)
        return false;
    for (const QChar c : text) {
        // toInt() alone would also accept a sign or surrounding spaces, as in "+21".
        if (c < u'0' || c > u'9')
            return false;
    }
    const int value = text.toInt();
    if (value < 1 || value > 65535)
        return false;
    *port = value;
    return true;
}
