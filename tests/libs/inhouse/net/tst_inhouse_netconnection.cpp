// The client connection against the real server on loopback, and against the stand-in server for what
// the real one never does (stay silent, answer garbage or oversized lines).
#include "AppServerContract.h"
#include "AppServerProcess.h"
#include "Exception.h"
#include "FakeAppServer.h"
#include "RpcCodec.h"
#include "TNetConnection.h"
#include "TestCertificates.h"
#include "TestFiles.h"
#include "WebSettings.h"

#include <QCryptographicHash>
#include <QDate>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <memory>

namespace {

// The third argument is a null string and the two days are real QDate values, so a call with this
// list exercises the conversion to wire form as well as the transport. The fourth entry is the
// first day, which is the position the server's error text counts as parameter 4.
const QVariantList RegistroArgs{QStringLiteral("01"), QStringLiteral("02"), QString(),
                                QDate(2024, 2, 1),    QDate(2024, 2, 29),   QStringLiteral("REDF")};
// The same six arguments as an echoing server hands them back: the QDate of 29 February 2024
// returns as the string "2024-02-29", and the null string is expected as an empty one. The two
// lists must stay in step, entry by entry.
const QVariantList RegistroArgsSent{
    QStringLiteral("01"),         QStringLiteral("02"),         QString(""),
    QStringLiteral("2024-02-01"), QStringLiteral("2024-02-29"), QStringLiteral("REDF")};

// Runs work and turns a raised ESocketConnectionError into its message. An empty result means
// nothing was raised, so comparing with QString() asserts success.
QString raisedBy(const std::function<void()> &work)
{
    // Exceptions of unrelated types are not caught here; they leave the helper and fail the
    // running test instead of being mistaken for a connection error.
    try {
        work();
    } catch (const ESocketConnectionError &error) {
        return error.Message();
    }
    return QString();
}

const QString ServerErrorText = QStringLiteral("Falha na geração: \"ção\" 100%");

// Receives the connection's BeforeConnect by name, as a screen's layout binds it.
class Screen : public QObject
{
    Q_OBJECT
public:
    // The sender the slot expects. It must be set before the connection opens, because the slot
    // both compares with it and writes through it.
    TNetConnection *connection = nullptr;
    quint16 port = 0;
    // Counts the runs of the slot that got past the sender check, which lets a test tell an
    // opening from a request that found the connection already open.
    int fired = 0;

public slots:
    // Redirects the connection while it is opening, so Port and Host written here must take effect
    // in that same opening. If the sender is wrong, QCOMPARE records the failure and leaves the
    // slot early: fired stays as it was and the connection keeps its old target.
    void netRedfBeforeConnect(QObject *sender)
    {
        QCOMPARE(sender, connection);
        ++fired;
        connection->Port = port;
        connection->Host = QStringLiteral("127.0.0.1");
    }
};

// Whether the server's end of a loopback connection on port holds bytes it has not read: the request a
// stopped server cannot take. Read from the kernel's table of TCP sockets.
bool unreadRequestAt(quint16 port)
{
    // This table exists on Linux. Where it cannot be opened the result is false, the same as for
    // no pending bytes, so a caller that polls needs a time limit of its own, as the kill test has
    // in CallTimeoutMs.
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // The table writes ports as four upper-case hexadecimal digits after a colon. Port 7090
    // becomes ":1BB2" and port 80 becomes ":0050"; without the zero padding a small port would not
    // match.
    const QString local = QStringLiteral(":%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    // Read whole: a table of the kernel's has no size to tell its end by, and is long when other
    // tests hold many connections.
    const QList<QByteArray> lines = table.readAll().split('\n');
    // The piece after the last newline is empty and yields too few fields, so the size check below
    // drops it.
    for (qsizetype i = 1; i < lines.size(); ++i) { // after the header
        // sl local_address rem_address st tx_queue:rx_queue ...
        const QStringList fields = QString::fromLatin1(lines.at(i)).simplified().split(u' ');
        // Field 1 is the local address, so the client's end of the same connection, which has this
        // port as its remote one, does not match. State 01 is an established connection; a
        // listening socket has another state and is passed over. Field 4 holds both queues in
        // hexadecimal: "00000000:0000004F" means nothing left to send and 79 bytes received but
        // unread.
        if (fields.size() > 4 && fields.at(1).endsWith(local) && fields.at(3) == u"01" &&
            fields.at(4).section(u':', 1).toULongLong(nullptr, 16) > 0)
            return true;
    }
    return false;
}

// Listening without naming a port lets the system choose a free one. The number is read before
// probe is destroyed, and nothing reserves it afterwards, so it is meant to be used at once.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort(); // nothing listens there once probe is gone
}

} // namespace

// Qt Test runs the private slots as tests in the order declared, feeding each one the rows of its
// namesake ending in _data and calling cleanup() after each row. Tests of real behaviour start an
// AppServerProcess; those needing silence or bad answers use FakeAppServer. startedServer() sits
// outside the slots section so that it is not run as a test.
class tst_NetConnection : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void connectsWhereBeforeConnectPoints();
    void beforeConnectFailureReachesTheCaller_data();
    void beforeConnectFailureReachesTheCaller();
    void refusedConnection_data();
    void refusedConnection();
    void unknownServerNameIsAFailedConnection();
    void silentServerTimesOutTheConnection();
    void callWhileUnconnectedRaises();
    void serverErrorTextIsRaisedVerbatim_data();
    void serverErrorTextIsRaisedVerbatim();
    void serverKilledMidCallRaisesLostConnection();
    void answersOfAnInTestServer_data();
    void answersOfAnInTestServer();
    void timeOutsComeFromTheSettingsFile_data();
    void timeOutsComeFromTheSettingsFile();
    void accountAndTlsComeFromTheSettingsFile();
    void tlsChecksTheServersCertificate_data();
    void tlsChecksTheServersCertificate();
    void callsSayWhyTheConnectionFailed_data();
    void callsSayWhyTheConnectionFailed();
    void refusedLoginIsWhatCallsRaise();

private:
    std::unique_ptr<AppServerProcess> startedServer();
};

// Runs after each test and each data row, also when a check ended the test early. A new
// TNetConnection takes its defaults from the named settings file, so a name left behind would
// carry one row's settings into the next, pointing into a temporary folder that is already gone.
void tst_NetConnection::cleanup()
{
    WebSettings::setSettingsFile(QString());
}

// Returns null when the server does not start, after printing the reason, so callers must check
// the pointer before using it. QVERIFY cannot be used here because it needs a function returning
// void. The caller owns the server and declares it before the connection, so the connection is
// destroyed first.
std::unique_ptr<AppServerProcess> tst_NetConnection::startedServer()
{
    auto server = std::make_unique<AppServerProcess>();
    QString error;
    if (!server->start(error)) {
        qWarning("%s", qPrintable(error));
        return nullptr;
    }
    return server;
}

void tst_NetConnection::connectsWhereBeforeConnectPoints()
{
    const std::unique_ptr<AppServerProcess> server = startedServer();
    QVERIFY(server);
    TNetConnection connection;
    connection.Tls = false; // the test servers speak plain TCP
    Screen screen;
    screen.connection = &connection;
    screen.port = server->port();
    connection.ServerName = AppServerContract::ServerName;
    connection.User = server->user();
    connection.PasswordFile = server->passwordFile();
    // Deliberately unusable: names under "invalid" are reserved and never resolve. The opening can
    // succeed just because the slot replaces both values, which proves that BeforeConnect runs
    // before Host and Port are used.
    connection.Host = QStringLiteral("nenhum.invalid");
    connection.Port = 1;
    // An event name the connection does not have is answered with false, even though the receiver
    // and the slot exist.
    QVERIFY(!connection.bindEvent("OnClick", &screen, "netRedfBeforeConnect"));
    QVERIFY(connection.bindEvent("BeforeConnect", &screen, "netRedfBeforeConnect"));
    QSignalSpy changes(&connection, &TNetConnection::connectedChanged);

    connection.SetConnected(true);
    QVERIFY2(connection.Connected(), qPrintable(connection.LastError()));
    QCOMPARE(screen.fired, 1);
    connection.SetConnected(true); // already connected: no second opening
    QCOMPARE(screen.fired, 1);
    const QVariant answer = connection.AppServerCall(AppServerContract::GetConnectString);
    QCOMPARE(answer.toList().size(), 2);
    // The second element of the answer is the folder this particular server instance was started
    // with, which shows that the call reached that server.
    QCOMPARE(answer.toList().at(1).toString(), server->targetDir());

    connection.SetConnected(false);
    QVERIFY(!connection.Connected());
    // The server is another process and writes its log in its own time, so the line may appear
    // after SetConnected(false) has returned. The check is therefore repeated for a while instead
    // of made once.
    QTRY_VERIFY(server->logText().contains(QStringLiteral(" disconnect 127.0.0.1:")));
    // One signal for the opening and one for the closing. The second SetConnected(true) on the
    // open connection must add none, or the count would be three.
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes.at(0).at(0).toBool(), true);
    QCOMPARE(changes.at(1).at(0).toBool(), false);
    // After a deliberate close the message is this bare sentence; a reason on a second line
    // belongs to an opening that failed.
    QCOMPARE(raisedBy([&] { connection.AppServerCall(AppServerContract::GetConnectString); }),
             QStringLiteral("Sem conexão com o servidor de aplicação."));

    connection.SetConnected(true); // each opening asks BeforeConnect again
    QCOMPARE(screen.fired, 2);
    QVERIFY(connection.Connected());
}

void tst_NetConnection::beforeConnectFailureReachesTheCaller_data()
{
    // Both rows expect the same outcome: ThrowException governs the connection's own errors, not
    // what the handler throws.
    QTest::addColumn<bool>("throwException");
    QTest::newRow("connection errors raised") << true;
    QTest::newRow("connection errors not raised") << false;
}

void tst_NetConnection::beforeConnectFailureReachesTheCaller()
{
    QFETCH(bool, throwException);
    TNetConnection connection;
    connection.Tls = false; // the test servers speak plain TCP
    connection.ThrowException = throwException;
    // Here the event is assigned as a callable instead of bound by name. It throws a plain
    // Exception, which raisedBy() does not catch, hence the try block below. The opening must stop
    // there, leaving the connection closed.
    connection.BeforeConnect = [](QObject *) { throw Exception(QStringLiteral("Porta não configurada.")); };
    QString raised;
    try {
        connection.SetConnected(true);
    } catch (const Exception &error) {
        raised = error.Message();
    }
    QCOMPARE(raised, QStringLiteral("Porta não configurada."));
    QVERIFY(!connection.Connected());
}

void tst_NetConnection::refusedConnection_data()
{
    QTest::addColumn<bool>("throwException");
    QTest::newRow("raised") << true;
    QTest::newRow("kept in LastError") << false;
}

void tst_NetConnection::refusedConnection()
{
    QFETCH(bool, throwException);
    const quint16 port = closedPort();
    TNetConnection connection;
    connection.Tls = false; // the test servers speak plain TCP
    connection.ServerName = AppServerContract::ServerName;
    connection.Host = QStringLiteral("127.0.0.1");
    connection.Port = port;
    connection.ThrowException = throwException;
    const QString expected =
        QStringLiteral("Não foi possível conectar ao servidor de aplicação 127.0.0.1:%1: conexão recusada.")
            .arg(port);
    // With raising switched off the text goes to the log and to LastError. The expected warning
    // has to be registered before the opening, and Qt Test fails the row if it never arrives, so
    // this also checks that the warning is written.
    if (!throwException)
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("TNetConnection: ") + expected));
    const QString raised = raisedBy([&] { connection.SetConnected(true); });
    // The message lands in one of two places. When raised, LastError stays empty; when not raised,
    // raisedBy() returns an empty string and LastError holds the whole text.
    QCOMPARE(raised, throwException ? expected : QString());
    QCOMPARE(connection.LastError(), throwException ? QString() : expected);
    QVERIFY(!connection.Connected());
}

void tst_NetConnection::unknownServerNameIsAFailedConnection()
{
    const std::unique_ptr<AppServerProcess> server = startedServer();
    QVERIFY(server);
    TNetConnection connection;
    connection.Tls = false; // the test servers speak plain TCP
    // The server is up and the account is valid, so the name is the one thing it can object to.
    // Its own sentence is then expected after the client's usual prefix with host and port.
    connection.ServerName = QStringLiteral("Dcl47213.rdmOutro");
    connection.Host = QStringLiteral("127.0.0.1");
    connection.Port = server->port();
    connection.User = server->user();
    connection.PasswordFile = server->passwordFile();
    connection.ThrowException = false;
    // The pattern covers just the start of the warning; the exact wording is compared through
    // LastError further down.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^TNetConnection: ")));
    connection.SetConnected(true);
    QVERIFY(!connection.Connected());
    QCOMPARE(connection.LastError(),
             QStringLiteral("Não foi possível conectar ao servidor de aplicação 127.0.0.1:%1: "
                            "Servidor desconhecido: \"Dcl47213.rdmOutro\".")
                 .arg(server->port()));
}

void tst_NetConnection::silentServerTimesOutTheConnection()
{
    FakeAppServer server(FakeAppServer::Mode::SilentOpen);
    QVERIFY(server.listen());
    TNetConnection connection;
    connection.Tls = false; // the test servers speak plain TCP
    connection.Host = QStringLiteral("127.0.0.1");
    connection.Port = server.port();
    // Short, to keep the test quick, and visible in the message: 300 ms is reported as "0.3 s".
    // ThrowException is left at its default, under which the timeout is raised.
    connection.ConnectTimeoutMs = 300;
    const QString raised = raisedBy([&] { connection.SetConnected(true); });
    QCOMPARE(raised, QStringLiteral("Não foi possível conectar ao servidor de aplicação 127.0.0.1:%1: "
                                    "o servidor não respondeu em 0.3 s.")
                         .arg(server.port()));
    QVERIFY(!connection.Connected());
}

void tst_NetConnection::callWhileUnconnectedRaises()
{
    // Never opened, so no server is needed: the call must fail at once on the client's side, and
    // with the same exception type as a network failure.
    TNetConnection connection;
    connection.Tls = false; // the test servers speak plain TCP
    QCOMPARE(raisedBy([&] { connection.AppServerCall(AppServerContract::GetRegistro, RegistroArgs); }),
             QStringLiteral("Sem conexão com o servidor de aplicação."));
}

void tst_NetConnection::serverErrorTextIsRaisedVerbatim_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QString>("text");
    QTest::newRow("unknown method") << QStringLiteral("GetNada") << QVariantList{}
                                    << QStringLiteral("Método desconhecido: GetNada.");
    // The number takes the place of the first day, at index 3 of the list. The message counts from
    // one and so names parameter 4. The other five arguments are valid, which leaves the server a
    // single reason to refuse.
    QTest::newRow("GetRegistro with a number for a date")
        << QString(AppServerContract::GetRegistro)
        << QVariantList{QStringLiteral("01"), QStringLiteral("02"),  QString(), 20240201,
                        QDate(2024, 2, 29),   QStringLiteral("REDF")}
        << QStringLiteral(
               "Parâmetro 4 (primeiro dia) de GetRegistro inválido: esperado uma data AAAA-MM-DD.");
    // The empty list reaches the server as a call with no arguments, so the text reports one
    // expected and none received.
    QTest::newRow("DelArquivo without its name")
        << QString(AppServerContract::DelArquivo) << QVariantList{}
        << QStringLiteral("DelArquivo espera 1 parâmetro(s), recebeu 0.");
}

void tst_NetConnection::serverErrorTextIsRaisedVerbatim()
{
    QFETCH(QString, method);
    QFETCH(QVariantList, args);
    QFETCH(QString, text);
    const std::unique_ptr<AppServerProcess> server = startedServer();
    QVERIFY(server);
    TNetConnection connection;
    connection.Tls = false; // the test servers speak plain TCP
    connection.ServerName = AppServerContract::ServerName;
    connection.Host = QStringLiteral("127.0.0.1");
    connection.Port = server->port();
    connection.User = server->user();
    connection.PasswordFile = server->passwordFile();
    connection.SetConnected(true);
    // The text must match in full, with no prefix added by the client. An error answered by the
    // server concerns that call alone, so the connection has to stay open afterwards.
    QCOMPARE(raisedBy([&] { connection.AppServerCall(method, args); }), text);
    QVERIFY(connection.Connected());
}

void tst_NetConnection::serverKilledMidCallRaisesLostConnection()
{
    const std::unique_ptr<AppServerProcess> server = startedServer();
    QVERIFY(server);
    TNetConnection connection;
    connection.Tls = false; // the test servers speak plain TCP
    connection.ServerName = AppServerContract::ServerName;
    connection.Host = QStringLiteral("127.0.0.1");
    connection.Port = server->port();
    connection.User = server->user();
    connection.PasswordFile = server->passwordFile();
    // Far longer than the kill takes, so the call ends through the lost connection and not through
    // its time limit, which would produce another message.
    connection.CallTimeoutMs = 60000;
    connection.SetConnected(true);
    QVERIFY(connection.Connected());

    // Stopped, the server cannot read the request; once it waits in the server's socket, the server dies
    // with the call pending.
    const pid_t pid = pid_t(server->pid());
    // A stopped process keeps its sockets, and the kernel goes on accepting bytes for it. The
    // request therefore leaves the client and stays unread, which is the state the watcher looks
    // for.
    QCOMPARE(::kill(pid, SIGSTOP), 0);
    // The timer lives in this thread, so it can fire during the call just because AppServerCall
    // keeps events running while it waits. It must be started before the call, which does not
    // return until the server is gone.
    QTimer watch;
    watch.setInterval(5);
    connect(&watch, &QTimer::timeout, &watch, [&watch, pid, port = server->port()] {
        if (unreadRequestAt(port)) {
            // Stopped before the kill, so the signal is sent once and the process number is not
            // used again later. SIGKILL also ends a process that is stopped.
            watch.stop();
            ::kill(pid, SIGKILL);
        }
    });
    watch.start();
    const QString raised = raisedBy([&] { connection.AppServerCall(AppServerContract::GetConnectString); });
    QCOMPARE(raised,
             QStringLiteral("A conexão com o servidor de aplicação foi perdida durante GetConnectString."));
    // The loss closes the connection for good: the next call is refused on the client's side with
    // the plain unconnected message instead of trying to reach the server again.
    QVERIFY(!connection.Connected());
    QCOMPARE(raisedBy([&] { connection.AppServerCall(AppServerContract::GetConnectString); }),
             QStringLiteral("Sem conexão com o servidor de aplicação."));
}

void tst_NetConnection::answersOfAnInTestServer_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("raised"); // empty: the call answers the arguments it sent
    // An error text or a missed time limit leaves the connection usable. After a malformed or
    // oversized answer, or a closed socket, it must count as lost.
    QTest::addColumn<bool>("stillConnected");
    QTest::newRow("echo: dates travel as YYYY-MM-DD") << int(FakeAppServer::Mode::Echo) << QString() << true;
    // An answer belongs to a call by its id, so those bearing another id must be passed over until
    // the right one arrives, without an error and without ending the connection.
    QTest::newRow("answers to other ids are skipped")
        << int(FakeAppServer::Mode::OtherIdsFirst) << QString() << true;
    QTest::newRow("error text") << int(FakeAppServer::Mode::Scripted) << ServerErrorText << true;
    QTest::newRow("silent") << int(FakeAppServer::Mode::Silent)
                            << QStringLiteral("O servidor de aplicação não respondeu a GetRegistro em 0.3 s.")
                            << true;
    QTest::newRow("malformed answer")
        << int(FakeAppServer::Mode::Malformed)
        << QStringLiteral("Resposta inválida do servidor de aplicação a GetRegistro.") << false;
    // The limit in the expected text is taken from the codec's constant, so changing the constant
    // does not break this row.
    QTest::newRow("oversized answer")
        << int(FakeAppServer::Mode::Oversized)
        << QStringLiteral("A resposta do servidor de aplicação a GetRegistro excede o limite de %1 bytes.")
               .arg(RpcCodec::MaxMessageBytes)
        << false;
    QTest::newRow("connection closed")
        << int(FakeAppServer::Mode::Closes)
        << QStringLiteral("A conexão com o servidor de aplicação foi perdida durante GetRegistro.") << false;
}

void tst_NetConnection::answersOfAnInTestServer()
{
    QFETCH(int, mode);
    QFETCH(QString, raised);
    QFETCH(bool, stillConnected);
    FakeAppServer server{FakeAppServer::Mode(mode)};
    server.registroError = ServerErrorText; // what Scripted answers
    QVERIFY(server.listen());
    TNetConnection connection;
    connection.Tls = false; // the test servers speak plain TCP
    connection.Host = QStringLiteral("127.0.0.1");
    connection.Port = server.port();
    // Applies to all rows, but just the silent one runs into it: 300 ms appears there as "0.3 s".
    connection.CallTimeoutMs = 300;
    connection.SetConnected(true);
    QVERIFY(connection.Connected());
    QVariant answer;
    QCOMPARE(
        raisedBy([&] { answer = connection.AppServerCall(AppServerContract::GetRegistro, RegistroArgs); }),
        raised);
    // When the call raised, answer was never assigned and there is nothing to compare. Otherwise
    // the echo is checked against the wire form, where the days are strings and no longer QDate
    // values.
    if (raised.isEmpty())
        QCOMPARE(answer.toList(), RegistroArgsSent);
    QCOMPARE(connection.Connected(), stillConnected);
}

void tst_NetConnection::timeOutsComeFromTheSettingsFile_data()
{
    QTest::addColumn<QString>("ini"); // empty: no settings file named
    QTest::addColumn<int>("connectMs");
    QTest::addColumn<int>("callMs");
    // The expected defaults are 10000 ms to connect and 600000 ms for a call. The rows below show
    // that each key falls back on its own: giving the call key alone changes 600000 to 90000 and
    // leaves 10000 as it was.
    QTest::newRow("no settings file") << QString() << 10000 << 600000;
    QTest::newRow("file without the keys")
        << QStringLiteral("[AppServer]\nHost=127.0.0.1\n") << 10000 << 600000;
    QTest::newRow("both keys") << QStringLiteral("[AppServer]\nConnectTimeoutMs=1234\nCallTimeoutMs=5678\n")
                               << 1234 << 5678;
    QTest::newRow("call key only") << QStringLiteral("[AppServer]\nCallTimeoutMs=90000\n") << 10000 << 90000;
    // A value that is not a number counts as if the key were absent; it neither becomes zero nor
    // raises an error.
    QTest::newRow("not a number") << QStringLiteral("[AppServer]\nConnectTimeoutMs=dez\n") << 10000 << 600000;
}

void tst_NetConnection::timeOutsComeFromTheSettingsFile()
{
    QFETCH(QString, ini);
    QFETCH(int, connectMs);
    QFETCH(int, callMs);
    QTemporaryDir dir;
    // For the row without a file nothing is named, so the connection sees the state cleanup() left
    // behind.
    if (!ini.isEmpty()) {
        const QString file = dir.filePath(QStringLiteral("shell.ini"));
        QVERIFY(TestFiles::write(file, ini.toUtf8()));
        WebSettings::setSettingsFile(file);
    }
    // The fields are filled in during construction, so the settings file must be written and named
    // before this line.
    const TNetConnection connection;
    QCOMPARE(connection.ConnectTimeoutMs, connectMs);
    QCOMPARE(connection.CallTimeoutMs, callMs);
}

void tst_NetConnection::accountAndTlsComeFromTheSettingsFile()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("shell.ini"));
    // Thirty-two bytes give 64 hexadecimal digits and 31 colons, 95 characters in all. The field
    // is expected to keep the text exactly as written, colons and capitals included.
    const QByteArray pin = QByteArray(32, char(0xab)).toHex(':').toUpper(); // a SHA-256 as written
    const QByteArray account =
        "[AppServer]\nUser=ana\nPasswordFile=/p/ana.secret\nCaFile=/p/ca.pem\nFingerprint=" + pin + "\n";
    QVERIFY(TestFiles::write(file, account));
    WebSettings::setSettingsFile(file);
    const TNetConnection secure;
    QCOMPARE(secure.User, QStringLiteral("ana"));
    QCOMPARE(secure.PasswordFile, QStringLiteral("/p/ana.secret"));
    QVERIFY(secure.Tls); // on unless turned off
    QCOMPARE(secure.CaFile, QStringLiteral("/p/ca.pem"));
    QCOMPARE(secure.Fingerprint, QString::fromLatin1(pin));
    QVERIFY(TestFiles::write(file, account + "Tls=false\n"));
    // A new object is needed to see the rewritten file; the earlier one keeps the values read when
    // it was constructed.
    const TNetConnection plain;
    QVERIFY(!plain.Tls);
    // Read as the shell checked the file at start: "off" is false, paths start from the file's folder.
    QVERIFY(TestFiles::write(file, "[AppServer]\nPasswordFile=ana.secret\nCaFile=tls/ca.pem\nTls=off\n"));
    const TNetConnection relative;
    QVERIFY(!relative.Tls);
    QCOMPARE(relative.PasswordFile, dir.filePath(QStringLiteral("ana.secret")));
    QCOMPARE(relative.CaFile, dir.filePath(QStringLiteral("tls/ca.pem")));
}

void tst_NetConnection::tlsChecksTheServersCertificate_data()
{
    QTest::addColumn<bool>("serverTls");
    QTest::addColumn<bool>("clientTls");
    QTest::addColumn<QString>("trust"); // which CA file or fingerprint the client holds
    // Three meanings: empty requires the connection to succeed, "*" requires it to fail with
    // whatever text, and anything else is the exact reason expected in LastError after the usual
    // prefix.
    QTest::addColumn<QString>("refusal");
    QTest::newRow("the server's CA file") << true << true << "ca" << QString();
    QTest::newRow("the pinned fingerprint") << true << true << "pin" << QString();
    QTest::newRow("the fingerprint written with colons") << true << true << "pin with colons" << QString();
    QTest::newRow("another CA") << true << true << "other ca"
                                << QStringLiteral("o certificado do servidor não é confiável");
    QTest::newRow("another fingerprint")
        << true << true << "other pin"
        << QStringLiteral("o certificado do servidor não é o esperado ([AppServer] Fingerprint)");
    // With nothing to check the certificate against, the client must refuse instead of connecting
    // unverified.
    QTest::newRow("neither CA nor fingerprint")
        << true << true << ""
        << QStringLiteral("TLS sem [AppServer] CaFile nem Fingerprint: o servidor não pode ser verificado");
    QTest::newRow("plain client, TLS server") << true << false << "" << QStringLiteral("*");
    QTest::newRow("TLS client, plain server") << false << true << "ca" << QStringLiteral("*");
}

void tst_NetConnection::tlsChecksTheServersCertificate()
{
    QFETCH(bool, serverTls);
    QFETCH(bool, clientTls);
    QFETCH(QString, trust);
    QFETCH(QString, refusal);
    QTemporaryDir certificates;
    QVERIFY(AppServerProcess::makeCertificate(certificates.path(), QStringLiteral("other")));
    AppServerProcess server;
    QVERIFY(server.useTls()); // the certificate exists either way; the server uses it only with Tls=true
    if (!serverTls)
        server.set(QStringLiteral("Server/Tls"), QStringLiteral("false"));
    QString error;
    QVERIFY2(server.start(error), qPrintable(error));
    // Yields the SHA-256 of the first certificate in the file as 64 lower-case digits without
    // colons. The file must hold at least one certificate, since the first is taken without a
    // check.
    const auto pinOf = [](const QString &pem) {
        return QString::fromLatin1(
            QSslCertificate::fromPath(pem).constFirst().digest(QCryptographicHash::Sha256).toHex());
    };
    const QString otherPem = certificates.filePath(QStringLiteral("other.pem"));

    TNetConnection connection;
    connection.ServerName = AppServerContract::ServerName;
    connection.Host = QStringLiteral("127.0.0.1");
    connection.Port = server.port();
    connection.User = server.user();
    connection.PasswordFile = server.passwordFile();
    connection.ThrowException = false;
    connection.ConnectTimeoutMs = 2000;
    connection.Tls = clientTls;
    // Sets at most one source of trust; an empty word sets neither. For the colon variant the
    // expression puts a colon after each pair except the last, so "abcdef" would become
    // "AB:CD:EF", which must be accepted like the plain lower-case form.
    if (trust == u"ca")
        connection.CaFile = server.certFile();
    else if (trust == u"other ca")
        connection.CaFile = otherPem;
    else if (trust == u"pin")
        connection.Fingerprint = pinOf(server.certFile());
    else if (trust == u"pin with colons")
        connection.Fingerprint =
            pinOf(server.certFile())
                .toUpper()
                .replace(QRegularExpression(QStringLiteral("(..)(?!$)")), QStringLiteral("\\1:"));
    else if (trust == u"other pin")
        connection.Fingerprint = pinOf(otherPem);
    if (!refusal.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^TNetConnection: Não foi")));
    // A certificate that was examined and rejected logs a second warning besides the general one.
    // The row without CA or fingerprint does not expect it, because it is refused for lack of
    // anything to compare.
    if (trust.startsWith(u"other"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("certificate refused")));
    connection.SetConnected(true);
    if (refusal.isEmpty()) {
        QVERIFY2(connection.Connected(), qPrintable(connection.LastError()));
        const QVariantList answer = connection.AppServerCall(AppServerContract::GetConnectString).toList();
        // value(1) gives an invalid QVariant when the list is too short, so a wrong answer fails
        // the comparison instead of aborting the program.
        QCOMPARE(answer.value(1).toString(), server.targetDir());
        return;
    }
    QVERIFY(!connection.Connected());
    if (refusal != u"*")
        QCOMPARE(connection.LastError(),
                 QStringLiteral("Não foi possível conectar ao servidor de aplicação 127.0.0.1:%1: %2.")
                     .arg(server.port())
                     .arg(refusal));
    // In all refused rows the failure has to come before a login shows up in the server's log.
    QVERIFY(!server.logText().contains(QStringLiteral("login user=")));
}

void tst_NetConnection::callsSayWhyTheConnectionFailed_data()
{
    QTest::addColumn<QString>("server"); // "tls", "plain", "named" (a certificate for another name),
                                         // "silent", "closed", "unknown"
    QTest::addColumn<bool>("clientTls");
    QTest::addColumn<QString>("trust"); // "ca", "other ca", "other pin"
    // The second line of the text raised by a call. Some rows use just one of the two markers,
    // which decides how they are filled in at the end of the test.
    QTest::addColumn<QString>("line");  // under "Sem conexão ..."; %1 is host:port, %2 the host

    QTest::newRow("certificate of another authority")
        << "tls" << true << "other ca"
        << "O certificado do servidor %2 não é confiável: não foi emitido pelas autoridades de [AppServer] "
           "CaFile.";
    QTest::newRow("another certificate pinned")
        << "tls" << true << "other pin"
        << "O certificado do servidor %2 não é o esperado ([AppServer] Fingerprint).";
    // The certificate comes from the authority the client trusts, so the name is the only
    // mismatch: it was issued for a host name while the client dials the loopback address.
    QTest::newRow("certificate for another name")
        << "named" << true << "ca"
        << "O certificado do servidor não vale para o nome %2 ([AppServer] Host).";
    QTest::newRow("plain server, TLS set")
        << "plain" << true << "ca"
        << "O servidor %1 não respondeu em TLS: ele pode estar sem TLS, e [AppServer] "
           "Tls=true o exige.";
    QTest::newRow("TLS server, plain set")
        << "tls" << false << ""
        << "O servidor %1 não aceitou a conexão sem TLS: ele pode exigir TLS, e "
           "[AppServer] Tls=false não o usa.";
    QTest::newRow("nothing listening")
        << "closed" << true << "ca"
        << "O servidor %1 recusou a conexão: nenhum servidor de aplicação atende nessa porta.";
    QTest::newRow("no answer in time") << "silent" << false << ""
                                       << "O servidor %1 não respondeu em 0.5 s.";
    QTest::newRow("host name unknown") << "unknown" << true << "ca"
                                       << "O nome %2 não foi encontrado ([AppServer] Host).";
}

void tst_NetConnection::callsSayWhyTheConnectionFailed()
{
    QFETCH(QString, server);
    QFETCH(bool, clientTls);
    QFETCH(QString, trust);
    QFETCH(QString, line);

    // Two separate authorities. The server's certificates come from office; other supplies a CA
    // file or fingerprint that is well formed but does not fit the server.
    TestCertificates office;
    TestCertificates other;
    QVERIFY2(office.isValid() && other.isValid(), qPrintable(office.errors() + other.errors()));
    QVERIFY(office.makeServer(QStringLiteral("ip"), {QStringLiteral("127.0.0.1")}));
    QVERIFY(office.makeServer(QStringLiteral("named"), {QStringLiteral("redf.escritorio.lan")}));
    QVERIFY(other.makeServer(QStringLiteral("ip"), {QStringLiteral("127.0.0.1")}));
    AppServerProcess appServer;
    FakeAppServer silent(FakeAppServer::Mode::SilentOpen);
    QVERIFY(silent.listen());
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 0;
    if (server == u"silent") {
        port = silent.port();
    } else if (server == u"closed") {
        port = closedPort();
    } else if (server == u"unknown") {
        // A DNS label may have at most 63 characters. With 64 the name is invalid in itself, so
        // the failure does not depend on a name server's answer.
        host = QString(64, u'x') + QStringLiteral(".invalid"); // fails in the local resolver
        port = 7090;
    } else {
        const QString cert = server == u"named" ? QStringLiteral("named") : QStringLiteral("ip");
        // The settings go in before start(). The plain row gets a certificate too, so it differs
        // from the TLS rows by the switch alone.
        appServer.set(QStringLiteral("Server/Tls"),
                      server == u"plain" ? QStringLiteral("false") : QStringLiteral("true"));
        appServer.set(QStringLiteral("Server/CertFile"), office.certFile(cert));
        appServer.set(QStringLiteral("Server/KeyFile"), office.keyFile(cert));
        QString error;
        QVERIFY2(appServer.start(error), qPrintable(error));
        port = appServer.port();
    }

    TNetConnection connection;
    connection.ServerName = AppServerContract::ServerName;
    connection.Host = host;
    connection.Port = port;
    connection.User = appServer.user();
    connection.PasswordFile = appServer.passwordFile();
    connection.ThrowException = false;
    // Gives the "0.5 s" of the silent row; the rows with a running server must reach their own
    // failure within this time.
    connection.ConnectTimeoutMs = 500;
    connection.Tls = clientTls;
    if (trust == u"ca")
        connection.CaFile = office.caFile();
    else if (trust == u"other ca")
        connection.CaFile = other.caFile();
    else if (trust == u"other pin")
        connection.Fingerprint = other.fingerprint(QStringLiteral("ip"));
    // Each row here ends in a failed opening, so this warning is expected without a condition. The
    // second one is limited to rows where a certificate is examined and turned down.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^TNetConnection: Não foi")));
    if (trust.startsWith(u"other") || server == u"named")
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("certificate refused")));
    connection.SetConnected(true);
    QVERIFY(!connection.Connected());

    const QString where = host + u':' + QString::number(port);
    // The markers are replaced by name because arg() fills the lowest one present: in a line
    // holding just %2, a first arg(where) would put host and port where the bare host belongs.
    QCOMPARE(raisedBy([&] { connection.AppServerCall(AppServerContract::GetRegistro, RegistroArgs); }),
             QStringLiteral("Sem conexão com o servidor de aplicação.\n") +
                 QString(line).replace(QStringLiteral("%1"), where).replace(QStringLiteral("%2"), host));
}

void tst_NetConnection::refusedLoginIsWhatCallsRaise()
{
    const std::unique_ptr<AppServerProcess> server = startedServer();
    QVERIFY(server);
    QTemporaryDir dir;
    const QString wrong = dir.filePath(QStringLiteral("wrong.secret"));
    // Written with private permissions so that the file itself is acceptable and the wrong
    // password is what the server turns down.
    QVERIFY(TestFiles::writePrivate(wrong, "nao-e-a-senha\n"));
    TNetConnection connection;
    connection.Tls = false;
    connection.ServerName = AppServerContract::ServerName;
    connection.Host = QStringLiteral("127.0.0.1");
    connection.Port = server->port();
    connection.User = server->user();
    connection.PasswordFile = wrong;
    connection.ThrowException = false;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("recusou o login")));
    connection.SetConnected(true);
    QVERIFY(!connection.Connected());
    // A refused login has a text of its own, raised by later calls in place of the general
    // sentence about having no connection.
    QCOMPARE(raisedBy([&] { connection.AppServerCall(AppServerContract::GetRegistro, RegistroArgs); }),
             QStringLiteral("O servidor de aplicação recusou o login do usuário \"teste\": usuário ou senha "
                            "inválidos, ou usuário desativado."));
    // A password file open to others is not even sent.
    QVERIFY(QFile::setPermissions(wrong, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    // Read permission for others is enough for the refusal. The warning names the command that
    // repairs the permissions, and that fragment is all that is checked.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("chmod 600")));
    // The same object is opened again after its failure. The reason raised by the next call must
    // now be the permissions, not the refused login remembered from the first attempt.
    connection.SetConnected(true);
    QVERIFY(raisedBy([&] {
                connection.AppServerCall(AppServerContract::GetConnectString);
            }).contains(QStringLiteral("chmod 600")));
}

// Creates an application object without a GUI: sockets, timers and signals get their event loop,
// and no display is needed. The moc file has to be included below because classes with Q_OBJECT
// are declared in this source file.
QTEST_GUILESS_MAIN(tst_NetConnection)
#include "tst_inhouse_netconnection.moc"
