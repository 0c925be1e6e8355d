/*
 * Runs the Python FTP server script as a child process for as long as the object lives. The
 * constructor blocks until the script reports its port or the wait fails, and a port of 0 is the
 * one sign of failure. After that the test connects with address(), user() and password(), and can
 * read errors() to learn what went wrong.
 */
#include "FtpFixture.h"

#include <QStringList>
#include <QUuid>

namespace {

QString modeName(FtpFixture::Mode mode)
{
    switch (mode) {
    case FtpFixture::Mode::Normal:
        return QStringLiteral("normal");
    case FtpFixture::Mode::Cut:
        return QStringLiteral("cut");
    case FtpFixture::Mode::Short:
        return QStringLiteral("short");
    case FtpFixture::Mode::Stall:
        return QStringLiteral("stall");
    case FtpFixture::Mode::Silent:
        return QStringLiteral("silent");
    case FtpFixture::Mode::Trickle:
        return QStringLiteral("trickle");
    case FtpFixture::Mode::Huge:
        return QStringLiteral("huge");
    }
    // Reached just for a value outside the enum; the switch has no default, so compilers can warn
    // about a mode not handled.
    return {};
}

} // namespace

// The password is a fresh UUID for each fixture, so a client cannot log in with one kept from
// another fixture.
FtpFixture::FtpFixture(const QString &root, Mode mode, const QString &host, const QString &tlsCert,
                       const QString &tlsKey)
    : m_host(host), m_password(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    const QString script = QStringLiteral(REDF_SOURCE_DIR "/tests/support/ftp_fixture.py");
    QStringList arguments{script,
                          QStringLiteral("--root"),
                          root,
                          QStringLiteral("--user"),
                          user(),
                          QStringLiteral("--password"),
                          m_password,
                          QStringLiteral("--host"),
                          host,
                          QStringLiteral("--mode"),
                          modeName(mode),
                          QStringLiteral("--lifetime"),
                          QStringLiteral("300")};
    // The certificate decides: a key given without one is ignored and the server runs without TLS.
    if (!tlsCert.isEmpty())
        arguments << QStringLiteral("--tls-cert") << tlsCert << QStringLiteral("--tls-key") << tlsKey;
    m_process.start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!m_process.waitForStarted(5000))
        return;
    // The script prints its port once it listens.
    while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) {
    }
    // A line that is no number converts to 0, so isRunning() stays false just as when nothing was
    // printed.
    if (m_process.canReadLine())
        m_port = m_process.readLine().trimmed().toInt();
}

FtpFixture::~FtpFixture()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        // Waits for the killed child to end, since destroying a QProcess that still runs gives a
        // warning.
        m_process.waitForFinished(5000);
    }
}

QString FtpFixture::address() const
{
    // An IPv6 host contains colons itself, so brackets keep it apart from the port.
    const QString host = m_host.contains(u':') ? u'[' + m_host + u']' : m_host;
    return host + u':' + QString::number(m_port);
}

QString FtpFixture::errors()
{
    // Reading empties the channel, so a second call returns just what was written since.
    return QString::fromUtf8(m_process.readAllStandardError());
}
