#pragma once

#include <QByteArray>
#include <QString>

// The server part of an FTP address: "host", "host:port", "[v6]", "[v6]:port" or a bare IPv6 address.
class FtpAddress
{
public:
    enum class Problem { None, Empty, Invalid };

    static constexpr int DefaultPort = 21;

    static FtpAddress parse(const QString &text);

    bool isValid() const { return m_problem == Problem::None; }
    Problem problem() const { return m_problem; }
    const QString &host() const { return m_host; }
    int port() const { return m_port; }
    bool isIpv6() const { return m_ipv6; }

    // "host:port" or "[v6]:port", as it goes into a URL.
    QByteArray authority() const;

private:
    static bool isHostName(const QString &host);
    static bool isIpv6Literal(const QString &host);
    static bool parsePort(const QString &text, int *port);

    Problem m_problem = Problem::Invalid;
    QString m_host;
    int m_port = DefaultPort;
    bool m_ipv6 = false;
};
