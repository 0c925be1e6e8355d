#pragma once

#include <QProcess>
#include <QString>

// A pyftpdlib server on a free loopback port serving one folder read-only, optionally injecting a fault.
// With a certificate and key it speaks explicit TLS and requires it (control and data).
// It is stopped by its process id when the fixture goes, and stops by itself if the test dies.
class FtpFixture
{
public:
    enum class Mode { Normal, Cut, Short, Stall, Silent, Trickle, Huge };

    explicit FtpFixture(const QString &root, Mode mode = Mode::Normal,
                        const QString &host = QStringLiteral("127.0.0.1"), const QString &tlsCert = {},
                        const QString &tlsKey = {});
    ~FtpFixture();
    FtpFixture(const FtpFixture &) = delete;
    FtpFixture &operator=(const FtpFixture &) = delete;

    bool isRunning() const { return m_port > 0; }
    int port() const { return m_port; }
    // "127.0.0.1:port", or "[::1]:port" for an IPv6 host.
    QString address() const;
    QString errors();

    static QString user() { return QStringLiteral("exportador"); }
    const QString &password() const { return m_password; }

private:
    QProcess m_process;
    QString m_host;
    QString m_password;
    int m_port = 0;
};
