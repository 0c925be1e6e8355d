// The PROXY protocol v2 header a load balancer puts before the client's bytes: the parser on its own,
// then the server in this process behind a trusted "balancer" (the test, from 127.0.0.1).
#include "LineClient.h"
#include "PasswordHash.h"
#include "ProxyProtocol.h"
#include "RegistroMethods.h"
#include "RpcServer.h"
#include "ServerLog.h"
#include "ServerStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <memory>

namespace {

// The length is given because the fifth byte is NUL: built from the bare literal, the array would
// end after the first four bytes.
const QByteArray Signature("\r\n\r\n\0\r\nQUIT\n", 12);

// A version 2 header: command (0 LOCAL, 1 PROXY), family byte, then the address block as given.
QByteArray header(char command, char family, const QByteArray &addresses)
{
    QByteArray h = Signature;
    // The high half of this byte is the version, the low half the command: PROXY gives 0x21, and
    // command 2 gives 0x22, which the "unknown command" row sends.
    h.append(char(0x20 | command));
    h.append(family);
    char length[2];
    // The length goes out in network byte order and counts only what follows these 16 fixed bytes:
    // an IPv4 block of 12 is written as 00 0C, an empty block as 00 00.
    qToBigEndian<quint16>(quint16(addresses.size()), length);
    h.append(length, 2);
    return h + addresses;
}

// Builds the 12-byte block: source address at 0, destination at 4, source port at 8, destination
// port at 10. The destination is fixed, since the tests look only at the source.
QByteArray ipv4(const char *source, quint16 sourcePort)
{
    QByteArray block(12, '\0');
    qToBigEndian<quint32>(QHostAddress(QLatin1StringView(source)).toIPv4Address(), block.data());
    qToBigEndian<quint32>(QHostAddress(QStringLiteral("127.0.0.1")).toIPv4Address(), block.data() + 4);
    qToBigEndian<quint16>(sourcePort, block.data() + 8);
    qToBigEndian<quint16>(7090, block.data() + 10);
    return block;
}

// The 36-byte counterpart of ipv4(): two 16-byte addresses, then the ports at 32 and 34.
QByteArray ipv6(const char *source, quint16 sourcePort)
{
    QByteArray block(36, '\0');
    // Q_IPV6ADDR already holds its bytes in network order, so they are copied as they are; only
    // the ports need turning.
    const Q_IPV6ADDR address = QHostAddress(QLatin1StringView(source)).toIPv6Address();
    memcpy(block.data(), address.c, 16);
    block[31] = 1; // destination ::1
    qToBigEndian<quint16>(sourcePort, block.data() + 32);
    qToBigEndian<quint16>(7090, block.data() + 34);
    return block;
}

// The server cannot be built without a generator, but no test in this class asks for a registro,
// so an empty answer will do.
class NoRegistro : public RegistroMethods
{
public:
    QString GetRegistro(const RegistroRequest &, const GenerationControl &) override { return {}; }
};

} // namespace

// Qt Test runs init() and cleanup() around every test function and every data row, so the parser
// tests also get a running server, though they do not use it.
class tst_ProxyProtocol : public QObject
{
    Q_OBJECT

private slots:
    void headersAreParsed_data();
    void headersAreParsed();
    void nothingPastTheHeaderIsAskedFor();

    void init();
    void cleanup();
    void theBalancersClientIsThePeer_data();
    void theBalancersClientIsThePeer();
    void aTrustedPeerWithoutAValidHeaderIsRefused_data();
    void aTrustedPeerWithoutAValidHeaderIsRefused();
    void aTrustedPeerThatSendsNothingIsClosedInTime();
    void aHealthCheckLeavesNoLogLine();
    void anotherPeersHeaderNamesNobody();

private:
    QString log() const;

    // Lives as long as the test object, so users.db is kept from one test to the next while
    // cleanup() removes the log.
    QTemporaryDir m_dir;
    std::unique_ptr<ServerLog> m_log;
    NoRegistro m_registro;
    std::unique_ptr<RpcServer> m_server;
};

// In the refused rows "error" is a fragment that the reason must contain, not the whole text;
// accepted rows leave it empty and are judged by source and port.
void tst_ProxyProtocol::headersAreParsed_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("local");
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("error");

    QTest::newRow("TCP over IPv4") << header(1, 0x11, ipv4("203.0.113.7", 4242)) << true << false
                                   << "203.0.113.7" << 4242 << "";
    // 65535 is the highest port, and would come out negative if it were read as a signed 16-bit
    // number.
    QTest::newRow("TCP over IPv6") << header(1, 0x21, ipv6("2001:db8::7", 65535)) << true << false
                                   << "2001:db8::7" << 65535 << "";
    // A mapped address must come out as plain IPv4, so that one client has the same name in the
    // log whichever family the balancer used.
    QTest::newRow("IPv4 mapped in IPv6")
        << header(1, 0x21, ipv6("::ffff:198.51.100.9", 1)) << true << false << "198.51.100.9" << 1 << "";
    // The length field covers the addresses and the TLV, 12 + 4 = 16 here, so a block longer than
    // its family needs is still valid.
    QTest::newRow("with a TLV after the addresses")
        << header(1, 0x11, ipv4("203.0.113.8", 80) + QByteArray("\x04\x00\x01x", 4)) << true << false
        << "203.0.113.8" << 80 << "";
    // LOCAL carries no addresses, so the source stays a null QHostAddress, whose text is empty,
    // and the port stays 0.
    QTest::newRow("LOCAL, a health check") << header(0, 0x00, {}) << true << true << "" << 0 << "";
    QTest::newRow("version 1 text") << QByteArray("PROXY TCP4 203.0.113.7 127.0.0.1 4242 7090\r\n") << false
                                    << false << "" << 0 << "signature";
    // Only eleven bytes, one fewer than the signature has: the refusal must not depend on a full
    // signature having arrived.
    QTest::newRow("TLS straight away") << QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11)
                                       << false << false << "" << 0 << "signature";
    // Put together by hand because header() always writes version 2. The length bytes are right
    // for the IPv4 block, which leaves the version as the only thing wrong.
    QTest::newRow("version 3") << QByteArray(Signature + QByteArray("\x31\x11\x00\x0c", 4) +
                                             ipv4("1.2.3.4", 1))
                               << false << false << "" << 0 << "version";
    QTest::newRow("unknown command") << header(2, 0x11, ipv4("1.2.3.4", 1)) << false << false << "" << 0
                                     << "command";
    QTest::newRow("UDP") << header(1, 0x12, ipv4("1.2.3.4", 1)) << false << false << "" << 0 << "family";
    QTest::newRow("unix socket") << header(1, 0x31, QByteArray(216, 'a')) << false << false << "" << 0
                                 << "family";
    // One byte short of the 12 that two IPv4 addresses and two ports take.
    QTest::newRow("IPv4 block too short")
        << header(1, 0x11, QByteArray(11, '\1')) << false << false << "" << 0 << "family";
    // The length field is true to the 12 bytes sent, but the family needs 36; the parser must
    // compare the two before it reads addresses.
    QTest::newRow("IPv6 family, IPv4 block")
        << header(1, 0x21, ipv4("1.2.3.4", 1)) << false << false << "" << 0 << "family";
    QTest::newRow("length over the limit")
        << header(1, 0x11, QByteArray(ProxyProtocol::MaxAddressBytes + 1, 'a')) << false << false << "" << 0
        << "limit";
}

// A header can be refused at two stages: bytesNeeded() goes negative as soon as it can tell, and
// parse() returns nothing for what shows only in the complete header. A row passes with either, as
// long as the reason fits.
void tst_ProxyProtocol::headersAreParsed()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QFETCH(bool, local);
    QFETCH(QString, source);
    QFETCH(int, port);
    QFETCH(QString, error);

    // Read as the server reads: never more than it asks for.
    QByteArray read;
    QString why;
    int wanted = 0;
    // bytesNeeded() returns how many more bytes it wants, 0 when the header is complete, or a
    // negative number on refusal. It is asked first in the condition, so it also judges the bytes
    // added last; mid() cuts a request that goes past the end of the row.
    while ((wanted = ProxyProtocol::bytesNeeded(read, why)) > 0 && read.size() < bytes.size())
        read += bytes.mid(read.size(), wanted);
    if (wanted < 0) {
        QVERIFY(!valid);
        QVERIFY2(why.contains(error), qPrintable(why));
        return;
    }
    // A row that ran out of bytes while more were wanted leaves a positive number and fails here.
    QCOMPARE(wanted, 0);
    const std::optional<ProxyProtocol::Header> parsed = ProxyProtocol::parse(read, why);
    QCOMPARE(parsed.has_value(), valid);
    if (!valid) {
        QVERIFY2(why.contains(error), qPrintable(why));
        return;
    }
    QCOMPARE(parsed->local, local);
    QCOMPARE(parsed->source.toString(), source);
    QCOMPARE(int(parsed->sourcePort), port);
}

void tst_ProxyProtocol::nothingPastTheHeaderIsAskedFor()
{
    const QByteArray h = header(1, 0x11, ipv4("203.0.113.7", 4242));
    const QByteArray stream = h + QByteArray("\x16\x03\x01 the client's own bytes", 24);
    QByteArray read;
    QString why;
    // One byte at a time, as a slow network may hand it over.
    while (ProxyProtocol::bytesNeeded(read, why) > 0)
        read += stream.at(read.size());
    // The header is 16 + 12 = 28 bytes, and reading must stop right there: a 29th byte would be
    // missing from what the client sent for the session.
    QCOMPARE(read, h);
    QVERIFY(!ProxyProtocol::parse(h.left(h.size() - 1), why));
}

// The log is opened before the server exists, so that it is ready for the first line. Each run
// gets a new log and a new server; the users file is made only once.
void tst_ProxyProtocol::init()
{
    m_log = std::make_unique<ServerLog>();
    QString error;
    QVERIFY2(m_log->openFile(m_dir.filePath(QStringLiteral("log")), error), qPrintable(error));
    RpcServer::Options options;
    options.ftp = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d/")};
    options.tls = false;
    // Short, so that the silent peer is dropped quickly. The expected log text in that test names
    // the same 1000 ms, so the two must change together.
    options.openTimeoutMs = 1000;
    options.exportRoot = m_dir.filePath(QStringLiteral("exports"));
    QVERIFY(QDir().mkpath(options.exportRoot));
    options.usersFile = m_dir.filePath(QStringLiteral("users.db"));
    options.trustedProxies = *TrustedProxies::parse(QStringLiteral("127.0.0.1"), error);
    if (!QFile::exists(options.usersFile)) {
        QVERIFY(PasswordHash::initialize());
        // Declared inside the block, so the store is destroyed before the server is given the same
        // file.
        ServerStore store(options.usersFile);
        QVERIFY2(store.open(error), qPrintable(error));
        QVERIFY2(store.addUser({QStringLiteral("ana"), PasswordHash::hash("senha"), true, {}}, error),
                 qPrintable(error));
    }
    m_server = std::make_unique<RpcServer>(options, m_registro);
    QVERIFY2(m_server->listen(error), qPrintable(error));
}

void tst_ProxyProtocol::cleanup()
{
    // The server goes first, while the log it may still write to exists; the log goes before its
    // file is removed. Without the removal, lines from an earlier row could satisfy or spoil the
    // next row's checks.
    m_server.reset();
    m_log.reset();
    QFile::remove(m_dir.filePath(QStringLiteral("log")));
}

// Reads the file anew at each call, so a QTRY check sees lines written since its last try. A file
// that cannot be opened reads as empty text.
QString tst_ProxyProtocol::log() const
{
    QFile file(m_dir.filePath(QStringLiteral("log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void tst_ProxyProtocol::theBalancersClientIsThePeer_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("peer");
    QTest::newRow("IPv4") << header(1, 0x11, ipv4("203.0.113.7", 4242)) << "203.0.113.7:4242";
    // The port follows the address after a plain colon, without brackets around the IPv6 address.
    QTest::newRow("IPv6") << header(1, 0x21, ipv6("2001:db8::7", 4243)) << "2001:db8::7:4243";
}

void tst_ProxyProtocol::theBalancersClientIsThePeer()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, peer);
    LineClient client;
    QVERIFY(client.connectTo(m_server->port()));
    // The header and the client's first line together, as a balancer forwards them.
    client.send(bytes);
    // Opening works only if the server took exactly the header off the stream: a byte too many or
    // too few would break the JSON line behind it.
    QVERIFY(client.open(QStringLiteral("ana"), QStringLiteral("senha")));
    QVERIFY2(log().contains(QStringLiteral("login user=ana peer=") + peer), qPrintable(log()));
    QVERIFY(!log().contains(QStringLiteral("peer=127.0.0.1")));
}

void tst_ProxyProtocol::aTrustedPeerWithoutAValidHeaderIsRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    QTest::newRow("the client's own line")
        << QByteArray("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"rpc.open\"}\n")
        << "no PROXY protocol v2 signature";
    QTest::newRow("over the limit") << header(1, 0x11, QByteArray(300, 'a')) << "over the limit of";
    // 20 of 28 bytes: the fixed part and 4 of the 12 address bytes, so the server is still waiting
    // for 8 when the connection ends.
    QTest::newRow("cut short") << header(1, 0x11, ipv4("203.0.113.7", 1)).left(20)
                               << "connection ended inside the PROXY header";
}

void tst_ProxyProtocol::aTrustedPeerWithoutAValidHeaderIsRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    auto client = std::make_unique<LineClient>();
    QVERIFY(client->connectTo(m_server->port()));
    client->send(bytes);
    // The other rows are refused on what was sent, so the server closes. Here it would go on
    // waiting and report a timeout instead, so the client has to leave first.
    if (reason.startsWith(QStringLiteral("connection ended")))
        client.reset(); // the balancer goes in the middle of its header
    else
        QVERIFY(client->waitClosed());
    // Polled, because after the client has gone nothing tells the test when the server has
    // noticed.
    QTRY_VERIFY2(log().contains(reason), qPrintable(log()));
    QVERIFY(!log().contains(QStringLiteral("connect 127.0.0.1"))); // no session was made
}

void tst_ProxyProtocol::aTrustedPeerThatSendsNothingIsClosedInTime()
{
    LineClient client;
    QVERIFY(client.connectTo(m_server->port()));
    // Ten seconds is only the test's own patience; the server should close after the one second
    // set in init().
    QVERIFY(client.waitClosed(10000));
    QVERIFY2(log().contains(QStringLiteral("no PROXY header within 1000 ms")), qPrintable(log()));
}

// Two kinds of probe: one connects and leaves without a byte, the other sends a LOCAL header. The
// real client after them gives the log one line to count, so an empty log cannot pass.
void tst_ProxyProtocol::aHealthCheckLeavesNoLogLine()
{
    {
        LineClient probe;
        QVERIFY(probe.connectTo(m_server->port()));
    }
    LineClient local;
    QVERIFY(local.connectTo(m_server->port()));
    local.send(header(0, 0x00, {}));
    QVERIFY(local.waitClosed());
    LineClient client;
    QVERIFY(client.connectTo(m_server->port()));
    client.send(header(1, 0x11, ipv4("203.0.113.9", 9)));
    QVERIFY(client.open(QStringLiteral("ana"), QStringLiteral("senha")));
    QVERIFY2(!log().contains(QStringLiteral("refuse")), qPrintable(log()));
    QCOMPARE(log().count(QStringLiteral(" connect ")), 1);
}

void tst_ProxyProtocol::anotherPeersHeaderNamesNobody()
{
    LineClient client;
    QVERIFY(client.connectTo(m_server->port(), 5000, QHostAddress(QStringLiteral("127.0.0.2"))));
    // The signature itself holds line feeds, so a server that reads lines sees several lines of
    // junk. The added "\n" ends the last of them; without it the rest of the header would run into
    // the rpc.open line.
    client.send(header(1, 0x11, ipv4("203.0.113.7", 4242)) + "\n");
    client.call(1, QStringLiteral("rpc.open"),
                {QStringLiteral("Dcl47213.rdmRedf"), QStringLiteral("ana"), QStringLiteral("senha")});
    std::optional<QJsonObject> answer;
    // Skips replies without a result, such as errors for the junk lines. It also stops when next()
    // returns nothing, and then the check below fails.
    while ((answer = client.next()) && !answer->contains(QStringLiteral("result"))) {
    }
    QVERIFY(answer); // the header was only bytes that are not JSON; the line after it opens as usual
    // The text stops at the colon because the client's own port is not known beforehand.
    QVERIFY2(log().contains(QStringLiteral("login user=ana peer=127.0.0.2:")), qPrintable(log()));
    QVERIFY(!log().contains(QStringLiteral("203.0.113.7")));
}

QTEST_GUILESS_MAIN(tst_ProxyProtocol)
#include "tst_appserver_proxy.moc"
