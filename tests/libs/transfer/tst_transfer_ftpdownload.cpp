/*
 * Checks the FTP client against local servers started for each test: how addresses and ini
 * settings are read, that files arrive byte for byte, and which message each failure gives. A
 * typical transfer test writes a file into a temporary served folder, starts an FtpFixture on it,
 * calls FtpDownload::get and then inspects both the result and the local folder. The folder
 * snapshots matter as much as the results, since they show partial or temporary files that a
 * result would not mention. The expected messages are compared as whole texts, so a change of
 * wording in the library has to be repeated here.
 */
#include "DirSnapshot.h"
#include "FtpAddress.h"
#include "FtpDownload.h"
#include "FtpFixture.h"
#include "PlainFtpSettings.h"
#include "TestCertificates.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/resource.h>

namespace {

// Every byte value, and line ends that a text-mode transfer would rewrite.
QByteArray binaryPayload()
{
    QByteArray block;
    // The counter is an int because an 8-bit one could never reach 256 and the loop would not end.
    for (int b = 0; b < 256; ++b)
        block.append(char(b));
    block.append("\r\n\n\r\r\n");
    QByteArray payload;
    // One block is 256 + 6 = 262 bytes, so the payload is 2,096,000 bytes: above the 1 MiB limits
    // used further down and far below the default maximum of 2 GiB.
    for (int i = 0; i < 8000; ++i)
        payload.append(block);
    return payload;
}

// A loopback port with nothing listening on it.
int closedPort()
{
    QTcpServer server;
    // Port 0 lets the system pick a free port. The number is read before the local server is
    // destroyed, and its destruction closes the port again.
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace

// Most slots come in pairs: the _data slot fills a table and the slot of the same name runs once
// per row, with folders and server created anew each time. Only the read-only file and the refused
// write are tested without a table.
class tst_FtpDownload : public QObject
{
    Q_OBJECT

private slots:
    void parsesAddresses_data();
    void parsesAddresses();
    void readsSettingsFromIni_data();
    void readsSettingsFromIni();
    void readsTransferBoundsFromIni_data();
    void readsTransferBoundsFromIni();
    void downloadsExactBytes_data();
    void downloadsExactBytes();
    void replacesReadOnlyLocalFile();
    void stopsWhenTheDiskRefuses();
    void replacesALinkWithoutFollowingIt_data();
    void replacesALinkWithoutFollowingIt();
    void reportsServerFaults_data();
    void reportsServerFaults();
    void refusesBadRequests_data();
    void refusesBadRequests();
    void trustsOnlyTheConfiguredCertificate_data();
    void trustsOnlyTheConfiguredCertificate();
};

void tst_FtpDownload::parsesAddresses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QByteArray>("authority");

    const auto valid = [](const char *row, const QString &text, const QString &host,
                          const QByteArray &authority) {
        QTest::newRow(row) << text << true << host << authority;
    };
    // Host and authority stay empty here because the test returns before comparing them for an
    // invalid address.
    const auto invalid = [](const char *row, const QString &text) {
        QTest::newRow(row) << text << false << QString() << QByteArray();
    };
    valid("name takes the standard port", "ftp.empresa.com.br", "ftp.empresa.com.br",
          "ftp.empresa.com.br:21");
    valid("name with port", "127.0.0.1:2121", "127.0.0.1", "127.0.0.1:2121");
    // The brackets belong to the notation, not to the host: host() gives ::1, while authority()
    // puts them back so that the port can be told from the address.
    valid("bracketed v6", "[::1]", "::1", "[::1]:21");
    valid("bracketed v6 with port", "[2001:db8::7]:990", "2001:db8::7", "[2001:db8::7]:990");
    // Without brackets the last group could be mistaken for a port. The whole text is the host,
    // and the standard port 21 is added after it.
    valid("bare v6 has no port", "fe80::1:2121", "fe80::1:2121", "[fe80::1:2121]:21");
    valid("highest port", "host:65535", "host", "host:65535");
    invalid("empty", "");
    invalid("colon without port", "host:");
    invalid("port zero", "host:0");
    invalid("port too high", "host:65536");
    invalid("port not a number", "host:ftp");
    // Many number parsers accept a leading plus sign and would read this as 21; a port may consist
    // of digits only.
    invalid("signed port", "host:+21");
    invalid("unclosed bracket", "[::1");
    invalid("text after bracket", "[::1]21");
    invalid("bracket without port", "[::1]:");
    invalid("bracketed name", "[host]:21");
    // From here on the rows hold text that is more than a host and a port: a path, a user, a
    // space, a scheme.
    invalid("path in address", "host/exports");
    invalid("credentials in address", "user@host");
    invalid("space in address", "ftp host");
    invalid("url instead of address", "ftp://host");
}

void tst_FtpDownload::parsesAddresses()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, host);
    QFETCH(QByteArray, authority);

    const FtpAddress address = FtpAddress::parse(text);
    QCOMPARE(address.isValid(), valid);
    if (!valid) {
        // An empty address has a problem value of its own, which lets the caller say "not given"
        // rather than "invalid"; refusesBadRequests expects those two different messages.
        QCOMPARE(address.problem(),
                 text.isEmpty() ? FtpAddress::Problem::Empty : FtpAddress::Problem::Invalid);
        return;
    }
    QCOMPARE(address.host(), host);
    QCOMPARE(address.authority(), authority);
}

void tst_FtpDownload::readsSettingsFromIni_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("connect");
    QTest::addColumn<int>("response");
    QTest::addColumn<int>("stall");
    QTest::addColumn<bool>("epsv");
    QTest::addColumn<bool>("tls");

    // With no [Ftp] section the values are 15 s to connect, 60 s for a response, 30 s for a stall,
    // and both EPSV and TLS switched on.
    QTest::newRow("no section keeps defaults")
        << QByteArray("[Database]\nDriver=QSQLITE\n") << 15 << 60 << 30 << true << true;
    QTest::newRow("every key") << QByteArray("[Ftp]\nConnectTimeoutSec=5\nResponseTimeoutSec=20\n"
                                             "StallTimeoutSec=30\nEpsv=false\nRequireTls=false\n")
                               << 5 << 20 << 30 << false << false;
    // A key with nothing after the equals sign counts as absent. Read as a number or a flag it
    // would become 0 or false, and an empty RequireTls would switch TLS off.
    QTest::newRow("empty values keep defaults")
        << QByteArray("[Ftp]\nConnectTimeoutSec=\nEpsv=\nRequireTls=\n") << 15 << 60 << 30 << true << true;
}

void tst_FtpDownload::readsSettingsFromIni()
{
    QFETCH(QByteArray, ini);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shell.ini"));
    QVERIFY(TestFiles::write(path, ini));

    const FtpSettings settings = FtpSettings::fromIni(path);
    // QTEST compares the value with the named column of the current row, so these columns need no
    // QFETCH.
    QTEST(settings.connectTimeoutSec, "connect");
    QTEST(settings.responseTimeoutSec, "response");
    // The ini key StallTimeoutSec ends up in lowSpeedTimeSec, the period over which a transfer may
    // stay below the minimum speed.
    QTEST(settings.lowSpeedTimeSec, "stall");
    QTEST(settings.epsv, "epsv");
    QTEST(settings.requireTls, "tls");
}

void tst_FtpDownload::readsTransferBoundsFromIni_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("minSpeed");
    QTest::addColumn<qint64>("maxBytes");
    // The first factor is widened before multiplying: 2,147,483,648 is one more than a 32-bit int
    // can hold.
    const qint64 twoGiB = qint64(2) * 1024 * 1024 * 1024;
    QTest::newRow("defaults") << QByteArray("[Ftp]\n") << 1024 << twoGiB;
    // 5,000,000,000 does not fit in 32 bits, so this row also shows that the maximum is read as a
    // 64-bit number.
    QTest::newRow("both keys") << QByteArray("[Ftp]\nMinSpeedBytesPerSec=4096\nMaxArchiveBytes=5000000000\n")
                               << 4096 << qint64(5000000000);
    QTest::newRow("empty values keep defaults")
        << QByteArray("[Ftp]\nMinSpeedBytesPerSec=\nMaxArchiveBytes=\n") << 1024 << twoGiB;
}

void tst_FtpDownload::readsTransferBoundsFromIni()
{
    QFETCH(QByteArray, ini);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shell.ini"));
    QVERIFY(TestFiles::write(path, ini));

    const FtpSettings settings = FtpSettings::fromIni(path);
    QTEST(settings.lowSpeedLimitBytes, "minSpeed");
    QTEST(settings.maxArchiveBytes, "maxBytes");
}

void tst_FtpDownload::downloadsExactBytes_data()
{
    // stored is where the file lies under the served folder and remote is the name asked for; they
    // differ only in the rows about a leading or a doubled slash.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("remote");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("byName");
    QTest::addColumn<QByteArray>("data");

    const QByteArray payload = binaryPayload();
    QTest::newRow("binary file in the login folder") << "R1.zip"
                                                     << "R1.zip"
                                                     << "127.0.0.1" << false << payload;
    QTest::newRow("relative path in a subfolder") << "exports/R1.zip"
                                                  << "exports/R1.zip"
                                                  << "127.0.0.1" << false << payload;
    // The name holds the characters that mean something in a URL. Unescaped, # and ? would cut the
    // path short, and the literal %20 would be turned into a space, so that another file would be
    // asked for.
    QTest::newRow("spaces, accents and URL characters escaped")
        << "exports/sub pasta/relatório ação #1 %20+?.zip"
        << "exports/sub pasta/relatório ação #1 %20+?.zip"
        << "127.0.0.1" << false << payload;
    QTest::newRow("path from the server root") << "exports/R1.zip"
                                               << "/exports/R1.zip"
                                               << "127.0.0.1" << false << payload;
    QTest::newRow("doubled separators ignored") << "exports/R1.zip"
                                                << "exports//R1.zip"
                                                << "127.0.0.1" << false << payload;
    // Zero bytes is a successful download, not a failure, and it still has to create the local
    // file.
    QTest::newRow("empty file") << "exports/vazio.zip"
                                << "exports/vazio.zip"
                                << "127.0.0.1" << false << QByteArray();
    QTest::newRow("host name with port") << "R1.zip"
                                         << "R1.zip"
                                         << "127.0.0.1" << true << payload;
    QTest::newRow("bracketed IPv6 with port") << "R1.zip"
                                              << "R1.zip"
                                              << "::1" << false << payload;
}

void tst_FtpDownload::downloadsExactBytes()
{
    QFETCH(QString, stored);
    QFETCH(QString, remote);
    QFETCH(QString, host);
    QFETCH(bool, byName);
    QFETCH(QByteArray, data);

    QTemporaryDir served;
    QTemporaryDir local;
    QVERIFY(TestFiles::write(served.filePath(stored), data));
    FtpFixture server(served.path(), FtpFixture::Mode::Normal, host);
    // Only the IPv6 row may be skipped, since a machine can lack that loopback address. A server
    // that does not start on another host is a failure.
    if (!server.isRunning() && host == u"::1")
        QSKIP("no IPv6 loopback here");
    QVERIFY2(server.isRunning(), qPrintable(server.errors()));
    // The byName row connects through localhost, so the host has to be resolved first; the other
    // rows use the address the server reports.
    const QString address = byName ? QStringLiteral("localhost:%1").arg(server.port()) : server.address();

    const QString localFile = local.filePath(QStringLiteral("R1.zip"));
    const FtpResult result = FtpDownload::get({address, FtpFixture::user(), server.password()}, remote,
                                              localFile, plainFtpSettings());

    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(result.error.isEmpty());
    QCOMPARE(TestFiles::read(localFile), data);
    // Exactly one name may be in the folder, so a temporary file left beside the download fails
    // the test even when the contents are right.
    QCOMPARE(DirSnapshot::take(local.path()).keys(), QStringList{QStringLiteral("R1.zip")});
}

void tst_FtpDownload::replacesReadOnlyLocalFile()
{
    QTemporaryDir served;
    QTemporaryDir local;
    const QByteArray payload = binaryPayload();
    QVERIFY(TestFiles::write(served.filePath(QStringLiteral("exports/R1.zip")), payload));
    const QString localFile = local.filePath(QStringLiteral("R1.zip"));
    QVERIFY(TestFiles::write(localFile, "old archive"));
    // The old archive loses its write permission, so opening it for writing would normally be
    // refused. The download has to put a new file in its place, which depends on the folder's
    // permissions instead.
    QVERIFY(QFile::setPermissions(localFile, QFile::ReadOwner | QFile::ReadGroup));
    FtpFixture server(served.path());
    QVERIFY2(server.isRunning(), qPrintable(server.errors()));

    const FtpResult result =
        FtpDownload::get({server.address(), FtpFixture::user(), server.password()},
                         QStringLiteral("exports/R1.zip"), localFile, plainFtpSettings());

    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(TestFiles::read(localFile), payload);
    // The read-only mode must not carry over to the new file, or the next change to it would be
    // refused.
    QVERIFY(QFile::permissions(localFile) & QFile::WriteOwner);
    QCOMPARE(DirSnapshot::take(local.path()).keys(), QStringList{QStringLiteral("R1.zip")});
}

// Writes go to disk on a thread of their own: a write refused after the first chunks still ends the
// transfer with the local file's message, and nothing stays behind.
void tst_FtpDownload::stopsWhenTheDiskRefuses()
{
    QTemporaryDir served;
    QTemporaryDir local;
    // Doubled to 4,192,000 bytes, about four times the limit set below, so the refusal comes well
    // before the end of the transfer.
    const QByteArray payload = binaryPayload().repeated(2);
    QVERIFY(TestFiles::write(served.filePath(QStringLiteral("exports/R1.zip")), payload));
    // Has to start before the limit is lowered, because a child process inherits the limits of its
    // parent.
    FtpFixture server(served.path());
    QVERIFY2(server.isRunning(), qPrintable(server.errors()));
    const QString localFile = local.filePath(QStringLiteral("R1.zip"));

    // Files of this process may not pass 1 MiB from now on (the server runs apart and keeps its limit).
    rlimit before{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit capped = before;
    // Only the soft limit is lowered. The hard limit stays as it was, which is what allows an
    // ordinary process to raise the soft one again afterwards.
    capped.rlim_cur = rlim_t{1024} * 1024;
    // By default SIGXFSZ ends the process. Once it is ignored, a write past the limit fails with
    // an error that the download can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &capped), 0);
    // Nothing is checked until the limit and the signal handler are back: a failing QVERIFY or
    // QCOMPARE returns at once, and the tests that follow would run under the 1 MiB limit.
    const FtpResult result =
        FtpDownload::get({server.address(), FtpFixture::user(), server.password()},
                         QStringLiteral("exports/R1.zip"), localFile, plainFtpSettings());
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!result.ok);
    QCOMPARE(result.error, QStringLiteral("Não foi possível gravar o arquivo local: %1.").arg(localFile));
    QVERIFY(DirSnapshot::take(local.path()).isEmpty());
}

void tst_FtpDownload::replacesALinkWithoutFollowingIt_data()
{
    QTest::addColumn<QString>("linkTarget"); // relative to the local folder
    QTest::addColumn<bool>("fails");
    QTest::newRow("dangling link leading out") << "../outside/novo.zip" << false;
    QTest::newRow("link to a file outside") << "../outside/secret.zip" << false;
    // A link to a folder is the row where following it would drop the download inside that folder
    // instead of replacing the link.
    QTest::newRow("link to a folder outside") << "../outside" << false;
    // The server cuts this transfer, so the link has to remain as it was, still dangling.
    QTest::newRow("dangling link, transfer cut") << "../outside/novo.zip" << true;
}

void tst_FtpDownload::replacesALinkWithoutFollowingIt()
{
    QFETCH(QString, linkTarget);
    QFETCH(bool, fails);
    QTemporaryDir served;
    QTemporaryDir root;
    const QByteArray payload = binaryPayload();
    QVERIFY(TestFiles::write(served.filePath(QStringLiteral("R1.zip")), payload));
    QVERIFY(TestFiles::write(root.filePath(QStringLiteral("outside/secret.zip")), "segredo"));
    QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("local"))));
    const QString localFile = root.filePath(QStringLiteral("local/R1.zip"));
    // The target is stored as the relative text and is resolved from the folder that holds the
    // link, which makes ../outside the sibling of local.
    QVERIFY(QFile::link(linkTarget, localFile));
    const auto outsideBefore = DirSnapshot::take(root.filePath(QStringLiteral("outside")));
    FtpFixture server(served.path(), fails ? FtpFixture::Mode::Cut : FtpFixture::Mode::Normal);
    QVERIFY2(server.isRunning(), qPrintable(server.errors()));

    const FtpResult result = FtpDownload::get({server.address(), FtpFixture::user(), server.password()},
                                              QStringLiteral("R1.zip"), localFile, plainFtpSettings());

    QCOMPARE(result.ok, !fails);
    // Covers both ways of following the link: novo.zip created outside, or secret.zip overwritten.
    QCOMPARE(DirSnapshot::take(root.filePath(QStringLiteral("outside"))), outsideBefore);
    QCOMPARE(DirSnapshot::take(root.filePath(QStringLiteral("local"))).keys(), QStringList{"R1.zip"});
    // After a success the name belongs to a regular file; after a failure it is still the link, so
    // the replacement may happen only once the transfer is complete.
    QCOMPARE(QFileInfo(localFile).isSymLink(), fails);
    if (!fails)
        QCOMPARE(TestFiles::read(localFile), payload);
}

void tst_FtpDownload::reportsServerFaults_data()
{
    QTest::addColumn<FtpFixture::Mode>("mode");
    QTest::addColumn<bool>("wrongPassword");
    QTest::addColumn<bool>("requireTls");
    QTest::addColumn<QString>("remote");
    QTest::addColumn<QString>("expected"); // %1 is the address
    // Rows that are not about the size use the default maximum, so that limit cannot be what ends
    // them.
    QTest::addColumn<qint64>("maxBytes");

    const QString file = QStringLiteral("exports/R1.zip");
    const qint64 oneMiB = qint64{1024} * 1024;
    // Two bytes per second is far below the minimum of 1024. The 2 seconds in the message are the
    // lowSpeedTimeSec set in the test, so the two have to change together.
    QTest::newRow("one byte every half second")
        << FtpFixture::Mode::Trickle << false << false << file
        << "A transferência pelo servidor FTP ficou lenta demais: menos de 1024 bytes por segundo durante 2 "
           "segundos."
        << FtpSettings().maxArchiveBytes;
    // The payload of 2,096,000 bytes is over the 1,048,576 allowed here.
    QTest::newRow("announced size over the maximum")
        << FtpFixture::Mode::Normal << false << false << file
        << "O arquivo do servidor FTP excede o tamanho máximo permitido (1048576 bytes)." << oneMiB;
    // With no size to compare beforehand, the maximum can only be kept by counting the bytes as
    // they arrive.
    QTest::newRow("endless data, no size announced")
        << FtpFixture::Mode::Huge << false << false << file
        << "O arquivo do servidor FTP excede o tamanho máximo permitido (1048576 bytes)." << oneMiB;
    QTest::newRow("refused login") << FtpFixture::Mode::Normal << true << false << file
                                   << "Login recusado pelo servidor FTP." << FtpSettings().maxArchiveBytes;
    QTest::newRow("missing file") << FtpFixture::Mode::Normal << false << false << "exports/R9.zip"
                                  << "Arquivo não encontrado no servidor FTP: exports/R9.zip."
                                  << FtpSettings().maxArchiveBytes;
    QTest::newRow("missing folder") << FtpFixture::Mode::Normal << false << false << "outra/R1.zip"
                                    << "Arquivo não encontrado no servidor FTP: outra/R1.zip."
                                    << FtpSettings().maxArchiveBytes;
    QTest::newRow("connection reset mid-transfer")
        << FtpFixture::Mode::Cut << false << false << file
        << "Conexão com o servidor FTP perdida durante a transferência." << FtpSettings().maxArchiveBytes;
    // The server's closing reply says all is well, so the loss can only be noticed by comparing
    // the bytes received with the size expected.
    QTest::newRow("data ends early but the server reports success")
        << FtpFixture::Mode::Short << false << false << file
        << "Conexão com o servidor FTP perdida durante a transferência." << FtpSettings().maxArchiveBytes;
    // Kept apart from the slow transfer above: data that stops altogether has a message of its
    // own, although the same 2 seconds apply.
    QTest::newRow("stalled transfer") << FtpFixture::Mode::Stall << false << false << file
                                      << "Tempo esgotado: a transferência do arquivo pelo servidor FTP parou."
                                      << FtpSettings().maxArchiveBytes;
    QTest::newRow("TLS required, server has none")
        << FtpFixture::Mode::Normal << false << true << file
        << "O servidor FTP %1 não aceita conexão segura (TLS), exigida por [Ftp] RequireTls=true."
        << FtpSettings().maxArchiveBytes;
    QTest::newRow("server that never answers")
        << FtpFixture::Mode::Silent << false << false << file
        << "Tempo esgotado ao conectar ao servidor FTP: %1." << FtpSettings().maxArchiveBytes;
}

void tst_FtpDownload::reportsServerFaults()
{
    QFETCH(FtpFixture::Mode, mode);
    QFETCH(bool, wrongPassword);
    QFETCH(bool, requireTls);
    QFETCH(QString, remote);
    QFETCH(QString, expected);
    QFETCH(qint64, maxBytes);

    QTemporaryDir served;
    QTemporaryDir local;
    QVERIFY(TestFiles::write(served.filePath(QStringLiteral("exports/R1.zip")), binaryPayload()));
    FtpFixture server(served.path(), mode);
    QVERIFY2(server.isRunning(), qPrintable(server.errors()));
    FtpSettings settings = plainFtpSettings();
    // The silent server makes the client wait out the whole connect timeout, so that row gets a
    // short one. With 2 s everywhere, the refused login would be reported as a timeout instead.
    settings.connectTimeoutSec =
        mode == FtpFixture::Mode::Silent ? 2 : 10; // above the 3 s of a refused login
    settings.lowSpeedTimeSec = 2;
    settings.requireTls = requireTls;
    settings.maxArchiveBytes = maxBytes;
    const QString password = wrongPassword ? QStringLiteral("errada") : server.password();

    const FtpResult result = FtpDownload::get({server.address(), FtpFixture::user(), password}, remote,
                                              local.filePath(QStringLiteral("R1.zip")), settings);

    QVERIFY(!result.ok);
    // The address holds a port known only once the server runs, so it is filled in here.
    // QString::arg is skipped for texts without a place marker, where it would print a warning.
    QCOMPARE(result.error, expected.contains(u"%1") ? expected.arg(server.address()) : expected);
    QVERIFY2(DirSnapshot::take(local.path()).isEmpty(), "a partial or temporary file was left behind");
}

void tst_FtpDownload::refusesBadRequests_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("remote");
    QTest::addColumn<QString>("localName");
    QTest::addColumn<QString>("expected");

    const QString zip = QStringLiteral("R1.zip");
    // No server runs in this test. Rows that use this port but expect a message other than the
    // failed connection show that the request is refused before connecting.
    const QString closed = QStringLiteral("127.0.0.1:%1").arg(closedPort());
    // A label over 63 characters fails in the local resolver, so no query leaves the machine.
    const QString unknownHost = QString(64, u'x') + QStringLiteral(".invalid");
    QTest::newRow("host not found") << unknownHost << zip << zip
                                    << QStringLiteral("Servidor FTP não encontrado: %1.").arg(unknownHost);
    QTest::newRow("nothing listening")
        << closed << zip << zip
        << QStringLiteral("Não foi possível conectar ao servidor FTP: %1.").arg(closed);
    QTest::newRow("empty address") << "" << zip << zip << "Endereço do servidor FTP não informado.";
    QTest::newRow("bad port") << "127.0.0.1:99999" << zip << zip
                              << "Endereço do servidor FTP inválido: 127.0.0.1:99999.";
    // FTP commands end at a line break, so this name would otherwise be sent as two commands, the
    // second one a DELE.
    QTest::newRow("line feed in remote name")
        << closed << "R1.zip\nDELE x" << zip << "Nome de arquivo inválido para o servidor FTP.";
    QTest::newRow("carriage return in remote name")
        << closed << "R1\r.zip" << zip << "Nome de arquivo inválido para o servidor FTP.";
    // A name that ends in a slash leaves no file to fetch.
    QTest::newRow("remote name is a folder")
        << closed << "exports/" << zip << "Nome de arquivo inválido para o servidor FTP.";
    // The port is closed here too, yet the message is about the local file: the target is tried
    // before the server. Its %1 is filled in by the test, as the temporary folder is not known
    // yet.
    QTest::newRow("local folder missing") << closed << zip << "nao/existe/R1.zip"
                                          << "Não foi possível gravar o arquivo local: %1.";
}

void tst_FtpDownload::refusesBadRequests()
{
    QFETCH(QString, address);
    QFETCH(QString, remote);
    QFETCH(QString, localName);
    QFETCH(QString, expected);

    QTemporaryDir local;
    const QString localFile = local.filePath(localName);
    // Placeholder credentials are enough, as no row gets as far as a login.
    const FtpResult result = FtpDownload::get({address, QStringLiteral("u"), QStringLiteral("p")}, remote,
                                              localFile, plainFtpSettings());

    QVERIFY(!result.ok);
    // Here %1 stands for the local file, not for the server address as in reportsServerFaults.
    QCOMPARE(result.error, expected.contains(u"%1") ? expected.arg(localFile) : expected);
    QVERIFY(DirSnapshot::take(local.path()).isEmpty());
}

void tst_FtpDownload::trustsOnlyTheConfiguredCertificate_data()
{
    QTest::addColumn<QString>("serverCert"); // "": a plain server
    QTest::addColumn<bool>("requireTls");
    QTest::addColumn<QString>("caFile");      // "office", "other" or "" (the system's)
    QTest::addColumn<QString>("fingerprint"); // "office" (the server's own), "other" or ""
    QTest::addColumn<QString>("expected");    // "" for a download; %1 is the address

    // The %1 stays in the text when the reason is appended, and the test replaces it with the
    // server's address.
    const QString untrusted = QStringLiteral("O certificado do servidor FTP %1 não é confiável: ");
    QTest::newRow("TLS, the office's authority") << "ip" << true << "office"
                                                 << ""
                                                 << "";
    // A matching fingerprint is enough by itself: the issuing authority is unknown to the system,
    // and no CaFile is given.
    QTest::newRow("TLS, pinned, no authority") << "ip" << true << ""
                                               << "office"
                                               << "";
    // The pin also outweighs a certificate made for another host name and a CaFile from the wrong
    // authority.
    QTest::newRow("TLS, pinned, another name") << "name" << true << "other"
                                               << "office"
                                               << "";
    QTest::newRow("TLS, the system's authorities")
        << "ip" << true << ""
        << ""
        << untrusted + "emitido por uma autoridade que este computador não conhece; indique-a em [Ftp] "
                       "CaFile.";
    QTest::newRow("TLS, another authority")
        << "ip" << true << "other"
        << "" << untrusted + "não emitido pelas autoridades de [Ftp] CaFile.";
    // The opposite case: the authority is right, but a fingerprint that does not match still
    // refuses the server.
    QTest::newRow("TLS, another certificate pinned")
        << "ip" << true << "office"
        << "other"
        << "O certificado do servidor FTP %1 não é o esperado ([Ftp] Fingerprint).";
    // The authority is the right one and nothing is pinned, so the name is compared: the
    // certificate is for ftp.escritorio.lan and the connection goes to 127.0.0.1.
    QTest::newRow("TLS, the certificate names another host")
        << "name" << true << "office"
        << ""
        << "O certificado do servidor FTP não vale para o nome 127.0.0.1.";
    // Neither side gives way: a server that insists on TLS is not reached by switching it on
    // against the settings, and in the next row a plain server is not accepted when TLS is
    // required.
    QTest::newRow("TLS server, plain FTP set")
        << "ip" << false << ""
        << ""
        << "O servidor FTP %1 exige conexão segura (TLS), mas [Ftp] RequireTls=false.";
    QTest::newRow("plain server, TLS required")
        << "" << true << "office"
        << ""
        << "O servidor FTP %1 não aceita conexão segura (TLS), exigida por [Ftp] RequireTls=true.";
}

void tst_FtpDownload::trustsOnlyTheConfiguredCertificate()
{
    QFETCH(QString, serverCert);
    QFETCH(bool, requireTls);
    QFETCH(QString, caFile);
    QFETCH(QString, fingerprint);
    QFETCH(QString, expected);

    // Two separate sets of certificates. The server only ever presents one from office; other
    // supplies the authority and the fingerprint that do not belong to it.
    TestCertificates office;
    TestCertificates other;
    QVERIFY2(office.isValid() && other.isValid(), qPrintable(office.errors() + other.errors()));
    QVERIFY(office.makeServer(QStringLiteral("ip"), {QStringLiteral("127.0.0.1")}));
    QVERIFY(office.makeServer(QStringLiteral("name"), {QStringLiteral("ftp.escritorio.lan")}));
    // This is the only certificate made for other, so a row that pins "other" has to use "ip" as
    // its serverCert.
    QVERIFY(other.makeServer(QStringLiteral("ip"), {QStringLiteral("127.0.0.1")}));
    QTemporaryDir served;
    QTemporaryDir local;
    const QByteArray payload = binaryPayload();
    QVERIFY(TestFiles::write(served.filePath(QStringLiteral("exports/R1.zip")), payload));
    // Empty certificate and key paths start the plain server of the last row.
    FtpFixture server(served.path(), FtpFixture::Mode::Normal, QStringLiteral("127.0.0.1"),
                      serverCert.isEmpty() ? QString() : office.certFile(serverCert),
                      serverCert.isEmpty() ? QString() : office.keyFile(serverCert));
    QVERIFY2(server.isRunning(), qPrintable(server.errors()));
    FtpSettings settings = plainFtpSettings();
    settings.requireTls = requireTls;
    // Every text except "office" selects other, so a misspelt name in the table would not be
    // noticed. The callers below leave empty ones out.
    const auto authority = [&](const QString &which) { return which == u"office" ? &office : &other; };
    if (!caFile.isEmpty())
        settings.caFile = authority(caFile)->caFile();
    if (!fingerprint.isEmpty())
        settings.fingerprint =
            authority(fingerprint)->fingerprint(serverCert.isEmpty() ? QStringLiteral("ip") : serverCert);
    const QString localFile = local.filePath(QStringLiteral("R1.zip"));

    const FtpResult result = FtpDownload::get({server.address(), FtpFixture::user(), server.password()},
                                              QStringLiteral("exports/R1.zip"), localFile, settings);

    // The message is compared before the flag, so that a failing row shows the text received. An
    // expected success has an empty text, which also requires the error to be empty.
    QCOMPARE(result.error, expected.contains(u"%1") ? expected.arg(server.address()) : expected);
    QCOMPARE(result.ok, expected.isEmpty());
    if (result.ok)
        QCOMPARE(TestFiles::read(localFile), payload);
    else
        QVERIFY(DirSnapshot::take(local.path()).isEmpty());
}

QTEST_GUILESS_MAIN(tst_FtpDownload)
#include "tst_transfer_ftpdownload.moc"
