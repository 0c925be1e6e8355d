// The real application server under attack from other loopback addresses, with no credentials but a
// user name: each row is an attack, and what it must leave a desk that knows its password. The server's
// minute is shortened (LimitMinuteMs), so that a rate "a minute" is checked over a few seconds.
#include "AppServerContract.h"
#include "AppServerProcess.h"
#include "LineClient.h"
#include "RpcCodec.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QSslSocket>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int MinuteMs = 4000; // the server's minute in these tests: a fifteenth of one

// A blocking TCP connection from a loopback address of its own; -1 when it cannot be made.
int connectFrom(const QByteArray &from, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.constData(), &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr *>(&server), sizeof server) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QByteArray openLine(const QString &user, const QString &password)
{
    return RpcCodec::request(1, AppServerContract::OpenMethod,
                             {QString(AppServerContract::ServerName), user, password});
}

// Waits for a line or the end of the connection, at most timeoutMs.
void awaitAnswer(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) > 0) {
        char buffer[512];
        [[maybe_unused]] const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    }
}

// Attackers, each a thread of its own until the object goes.
class Attack
{
public:
    ~Attack() { stop(); }
    void stop()
    {
        m_stop = true;
        m_threads.clear(); // joins
    }

    // Opens and hangs up at once, as fast as it can.
    void flood(const QByteArray &from, quint16 port, const QByteArray &line)
    {
        m_threads.emplace_back([this, from, port, line] {
            while (!m_stop) {
                const int fd = connectFrom(from, port);
                if (fd < 0)
                    continue;
                [[maybe_unused]] const ssize_t sent =
                    ::send(fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL);
                ::close(fd);
            }
        });
    }
    // Guesses passwords: waits for each answer, or hangs up after hangUpMs.
    void guess(const QByteArray &from, quint16 port, const QString &user, int hangUpMs)
    {
        m_threads.emplace_back([this, from, port, user, hangUpMs] {
            for (int i = 0; !m_stop; ++i) {
                const int fd = connectFrom(from, port);
                if (fd < 0)
                    continue;
                const QString name = user.isEmpty() ? QStringLiteral("nome%1").arg(i) : user;
                const QByteArray line = openLine(name, QStringLiteral("chute%1").arg(i));
                [[maybe_unused]] const ssize_t sent =
                    ::send(fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL);
                awaitAnswer(fd, hangUpMs);
                ::close(fd);
            }
        });
    }
    // Holds count connections that never begin TLS, opening a new one whenever the server drops one.
    void stall(const QByteArray &from, quint16 port, int count)
    {
        m_threads.emplace_back([this, from, port, count] {
            std::vector<pollfd> held;
            while (!m_stop) {
                while (int(held.size()) < count) {
                    const int fd = connectFrom(from, port);
                    if (fd >= 0)
                        held.push_back({fd, POLLIN, 0});
                }
                if (::poll(held.data(), held.size(), 50) <= 0)
                    continue;
                for (auto it = held.begin(); it != held.end();) {
                    char byte = 0;
                    if (it->revents != 0 && ::recv(it->fd, &byte, 1, MSG_DONTWAIT) <= 0) {
                        ::close(it->fd);
                        it = held.erase(it);
                    } else {
                        it->revents = 0;
                        ++it;
                    }
                }
            }
            for (const pollfd &p : held)
                ::close(p.fd);
        });
    }

private:
    std::atomic_bool m_stop{false};
    std::vector<std::jthread> m_threads;
};

// One desk's login over TLS or plain TCP: true when the server answered true within timeoutMs.
bool deskOpens(quint16 port, bool tls, const QString &user, const QString &password, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    const auto left = [&] { return std::max<int>(1, timeoutMs - int(clock.elapsed())); };
    QSslSocket socket;
    if (tls) {
        socket.setPeerVerifyMode(QSslSocket::VerifyNone); // what is checked here is the login, not the trust
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForEncrypted(left()))
            return false;
    } else {
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForConnected(left()))
            return false;
    }
    socket.write(openLine(user, password));
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(left()))
            return false;
    }
    const QJsonObject answer = QJsonDocument::fromJson(socket.readLine()).object();
    return answer.value(QStringLiteral("result")) == QJsonValue(true);
}

// The audit's login lines for user, as the administrator prints them.
QStringList auditLines(AppServerProcess &server, const QString &event)
{
    QString csv;
    if (server.command({QStringLiteral("audit")}, {}, &csv) != 0)
        return {};
    QStringList lines;
    for (const QString &line : csv.split(u'\n', Qt::SkipEmptyParts)) {
        if (line.section(u',', 1, 1) == event)
            lines << line;
    }
    return lines;
}

} // namespace

class tst_AppServerAttacks : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void deskGetsInDuringAnAttack_data();
    void deskGetsInDuringAnAttack();
    void passwordChecksArePaced_data();
    void passwordChecksArePaced();
    void limitedUserIsShownAndUnlocked();
    void preLoginFloodKeepsTheLogSmall();
    void auditOfHostileNamesIsSafeToOpen();

private:
    std::unique_ptr<AppServerProcess> m_server;
};

void tst_AppServerAttacks::init()
{
    m_server = std::make_unique<AppServerProcess>();
    m_server->set(QStringLiteral("Server/MaxClients"), 64);
    m_server->set(QStringLiteral("Server/MaxClientsPerPeer"), 16);
    m_server->set(QStringLiteral("Server/LimitMinuteMs"), MinuteMs);
}

void tst_AppServerAttacks::cleanup()
{
    m_server.reset();
}

void tst_AppServerAttacks::deskGetsInDuringAnAttack_data()
{
    QTest::addColumn<QString>("attack");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<int>("tries");  // desk logins during the attack
    QTest::addColumn<int>("needed"); // of them, at least this many open within 2 s
    QTest::newRow("one address opening and hanging up at full speed") << "flood" << false << 30 << 29;
    QTest::newRow("five addresses holding connections that never begin TLS") << "stall" << true << 3 << 1;
}

void tst_AppServerAttacks::deskGetsInDuringAnAttack()
{
    QFETCH(QString, attack);
    QFETCH(bool, tls);
    QFETCH(int, tries);
    QFETCH(int, needed);
    if (tls)
        QVERIFY(m_server->useTls());
    QString error;
    QVERIFY2(m_server->start(error), qPrintable(error));
    const quint16 port = m_server->port();
    int opened = 0;
    {
        Attack attacker;
        if (attack == u"flood") {
            for (int i = 0; i < 4; ++i)
                attacker.flood("127.0.0.2", port, openLine(m_server->user(), QStringLiteral("errada")));
            // The flood has begun once the server refuses its opens.
            QVERIFY(m_server->waitForCount(QStringLiteral("before"), 1, 10000));
        } else {
            for (int i = 0; i < 5; ++i)
                attacker.stall("127.0.0." + QByteArray::number(10 + i), port, 16);
            QVERIFY(m_server->waitForCount(QStringLiteral("drop"), 1, 10000));
        }
        for (int i = 0; i < tries && opened < needed; ++i)
            opened += deskOpens(port, tls, m_server->user(), m_server->password(), 2000) ? 1 : 0;
    }
    QVERIFY2(opened >= needed, qPrintable(QStringLiteral("%1 of %2 tries opened").arg(opened).arg(tries)));
    QVERIFY(deskOpens(port, tls, m_server->user(), m_server->password(), 2000)); // and after the attack
}

void tst_AppServerAttacks::passwordChecksArePaced_data()
{
    QTest::addColumn<int>("addresses");
    QTest::addColumn<bool>("oneName"); // else a new name each time, so that only the address limit holds
    QTest::addColumn<int>("hangUpMs");
    QTest::addColumn<int>("most"); // checks in one minute
    // A name: a burst of 5, then 25 a minute; an address past 5 failures: 10 a minute.
    QTest::newRow("one name from eight addresses") << 8 << true << 5000 << 5 + 25;
    QTest::newRow("one name from eight addresses hanging up early") << 8 << true << 20 << 5 + 25;
    QTest::newRow("one address, many names") << 1 << false << 5000 << 5 + 10 + 1;
    QTest::newRow("one address, many names, hanging up early") << 1 << false << 20 << 5 + 10 + 1;
}

void tst_AppServerAttacks::passwordChecksArePaced()
{
    QFETCH(int, addresses);
    QFETCH(bool, oneName);
    QFETCH(int, hangUpMs);
    QFETCH(int, most);
    QString error;
    QVERIFY2(m_server->start(error), qPrintable(error));
    QElapsedTimer clock;
    {
        Attack attacker;
        clock.start();
        for (int i = 0; i < addresses; ++i)
            attacker.guess("127.0.0." + QByteArray::number(20 + i), m_server->port(),
                           oneName ? m_server->user() : QString(), hangUpMs);
        // One of the server's minutes of guessing, counted by the guesses' own audit lines.
        QTRY_VERIFY_WITH_TIMEOUT(clock.elapsed() >= MinuteMs, 2 * MinuteMs);
    }
    const qint64 elapsed = clock.elapsed();
    m_server->stop();
    // Every check leaves one line, answered or not; a refusal without a check says why.
    int checks = 0;
    for (const QString &line : auditLines(*m_server, QStringLiteral("login"))) {
        if (line.endsWith(QStringLiteral(",refused")) ||
            line.endsWith(QStringLiteral(",refused: client left")))
            ++checks;
    }
    const int allowed = most + int((elapsed - MinuteMs) * 25 / MinuteMs + 1); // the threads' last moment
    QVERIFY2(checks <= allowed, qPrintable(QStringLiteral("%1 checks, at most %2").arg(checks).arg(allowed)));
    QVERIFY2(checks >= 5, qPrintable(QString::number(checks))); // the attack did reach the checks
}

void tst_AppServerAttacks::limitedUserIsShownAndUnlocked()
{
    QString error;
    QVERIFY2(m_server->start(error), qPrintable(error));
    {
        Attack attacker;
        for (int i = 0; i < 4; ++i)
            attacker.guess("127.0.0." + QByteArray::number(40 + i), m_server->port(), m_server->user(), 5000);
        QVERIFY(m_server->waitForCount(QStringLiteral("limit set user"), 1, 10000));
    }
    QString listed;
    QCOMPARE(m_server->command({QStringLiteral("user"), QStringLiteral("list")}, {}, &listed), 0);
    QVERIFY2(QRegularExpression(QStringLiteral("^teste,yes,all,\\d{4}-"))
                 .match(listed.section(u'\n', 1, 1))
                 .hasMatch(),
             qPrintable(listed));
    QCOMPARE(m_server->command({QStringLiteral("user"), QStringLiteral("unlock"), m_server->user()}), 0);
    QCOMPARE(m_server->command({QStringLiteral("user"), QStringLiteral("list")}, {}, &listed), 0);
    QCOMPARE(listed.section(u'\n', 1, 1), QStringLiteral("teste,yes,all,"));
    // At once from an address of its own, and then from an attacking one once its delay has passed.
    QVERIFY(deskOpens(m_server->port(), false, m_server->user(), m_server->password(), 2000));
    LineClient fromAttacker;
    QVERIFY(fromAttacker.connectTo(m_server->port()));
    QVERIFY(fromAttacker.open(m_server->user(), m_server->password()));
    m_server->stop();
    const QStringList limits = auditLines(*m_server, QStringLiteral("limit"));
    QVERIFY2(!limits.filter(QStringLiteral(",set: ")).isEmpty(), qPrintable(limits.join(u'\n')));
    QVERIFY2(limits.filter(QStringLiteral("lifted: by the administrator")).size() == 1,
             qPrintable(limits.join(u'\n')));
}

void tst_AppServerAttacks::preLoginFloodKeepsTheLogSmall()
{
    QString error;
    QVERIFY2(m_server->start(error), qPrintable(error));
    const qint64 before = QFileInfo(m_server->path(QStringLiteral("appserver.log"))).size();
    QElapsedTimer clock;
    {
        Attack attacker;
        clock.start();
        const QByteArray junk = RpcCodec::request(1, AppServerContract::GetRegistro, {QString(500, u'x')});
        for (int i = 0; i < 4; ++i)
            attacker.flood("127.0.0." + QByteArray::number(50 + i), m_server->port(), junk.repeated(20));
        QTRY_VERIFY_WITH_TIMEOUT(clock.elapsed() >= MinuteMs, 2 * MinuteMs);
        QVERIFY(m_server->waitForCount(QStringLiteral("dropped in the last minute"), 1, 2 * MinuteMs));
    }
    const qint64 grown = QFileInfo(m_server->path(QStringLiteral("appserver.log"))).size() - before;
    const qint64 allowed = (1 << 20) * clock.elapsed() / 60000; // 1 MiB a real minute
    QVERIFY2(grown < allowed, qPrintable(QStringLiteral("%1 bytes, at most %2").arg(grown).arg(allowed)));
    QVERIFY(m_server->logText().contains(QRegularExpression(
        QStringLiteral("\\d+ connections from 127\\.0\\.0\\.5\\d dropped in the last minute"))));
    QCOMPARE(int(QFileInfo(m_server->path(QStringLiteral("appserver.log"))).permissions() &
                 (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther)),
             0);
}

void tst_AppServerAttacks::auditOfHostileNamesIsSafeToOpen()
{
    QString error;
    QVERIFY2(m_server->start(error), qPrintable(error));
    const QStringList names{QStringLiteral("esc\x1b[2Jname"),
                            QStringLiteral("bel\x07"),
                            QStringLiteral("nul") + QChar(0) + QStringLiteral("cut"),
                            QStringLiteral("=1+2"),
                            QStringLiteral("\tab"),
                            QStringLiteral("@SUM(A1)"),
                            QStringLiteral("a,\"b\"\r\nc")};
    for (const QString &name : names) {
        LineClient client;
        QVERIFY(client.connectTo(m_server->port()));
        QVERIFY(!client.open(name, QStringLiteral("x")));
    }
    m_server->stop();
    QString csv;
    QCOMPARE(m_server->command({QStringLiteral("audit")}, {}, &csv), 0);
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral(R"(
import csv, sys
rows = list(csv.reader(sys.stdin.buffer.read().decode("utf-8").splitlines(True)))
assert all(len(r) == 13 for r in rows), [r for r in rows if len(r) != 13]
bad = [c for r in rows for c in r if c[:1] in ("=", "+", "-", "@", "\t", "\r")]
assert not bad, bad
ctl = [c for r in rows for c in r if any(ord(x) < 32 or 127 <= ord(x) < 160 for x in c)]
assert not ctl, ctl
logins = [r for r in rows[1:] if r[1] == "login"]
assert len(logins) == int(sys.argv[1]), logins
assert all(r[12] == "refused" and r[3].startswith("127.0.0.1:") for r in logins), logins
print("\n".join(r[2] for r in logins))
)"),
                                             QString::number(names.size())});
    python.write(csv.toUtf8());
    python.closeWriteChannel();
    QVERIFY(python.waitForFinished(30000));
    const QString shown = QString::fromUtf8(python.readAllStandardOutput());
    QVERIFY2(python.exitCode() == 0, qPrintable(QString::fromUtf8(python.readAllStandardError())));
    // Each name whole and visible: the NUL and what follows it are kept.
    QVERIFY2(shown.contains(QStringLiteral("esc\\x1b[2Jname")), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("nul\\x00cut")), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("'=1+2")), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("'\\x09ab")), qPrintable(shown));
}

QTEST_GUILESS_MAIN(tst_AppServerAttacks)
#include "tst_appserver_attacks.moc"
