// The application server against hostile clients, on loopback: who may open it, what each user may see
// and delete, and how long and how much a client may hold it. Each case checks what the client is told
// and what is left in the export root.
#include "AppServerContract.h"
#include "AppServerProcess.h"
#include "LineClient.h"
#include "RpcCodec.h"
#include "TestCertificates.h"
#include "TestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>

#include <utime.h>

namespace {

// Missing members turn into empty objects and then 0, so an answer with a result, or the empty
// object call() gives on a time-out, yields code 0 and never matches an expected error.
int errorCode(const QJsonObject &answer)
{
    return answer.value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toInt();
}

// Gives an empty text when the answer carries no error, by the same chain of defaults.
QString errorMessage(const QJsonObject &answer)
{
    return answer.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString();
}

// The parameters are positional: tax comes before company, and the empty third one is the
// registration, as the audit line checked further down shows. The period is fixed to the first
// quarter of 2026, so tests differ only in company and file name.
QJsonArray registro(const QString &tax, const QString &company, const QString &name)
{
    return {tax, company, QString(), QStringLiteral("2026-01-01"), QStringLiteral("2026-03-31"), name};
}

// The generation folders under the export root.
QStringList folders(const AppServerProcess &server)
{
    // Gives names without their path. Tests use the count as the number of generations left on
    // disk, so an empty list means that a refused request wrote nothing.
    return QDir(server.exportRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

// Reads the file through the hash instead of loading it whole. A file that cannot be read gives an
// empty array, which cannot equal a real digest, so the comparison in the caller fails.
QByteArray sha256(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return hash.result().toHex();
}

} // namespace

// Each test gets its own server process on demo data, prepared by init() but not started. That
// leaves room to add users or change settings first, since start() is where the server reads them.
// After start(), opened() and call() play the client over a real socket, and the test then looks
// at the answer, the log, the audit or the export root. Because the server is another process,
// effects that may come after the answer are polled with QTRY macros.
class tst_AppServerTrust : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void openWithoutTheRightLoginIsRefusedAndClosed_data();
    void openWithoutTheRightLoginIsRefusedAndClosed();
    void repeatedRefusalsFromOnePeerWaitLonger();
    void replayedOpenChangesNothing();
    void userWithoutTheCompanyGetsAClearAnswer();
    void twoUsersWithOneFileNameGetTheirOwnArchives();
    void delArquivoOfAnotherUsersFileIsRefused();
    void secondGenerationOnOneConnectionIsRefused();
    void notificationFloodRunsNoGeneration();
    void connectionsThatHoldTheServerAreEnded_data();
    void connectionsThatHoldTheServerAreEnded();
    void peerOverItsLimitIsRefused();
    void hugeMethodNamesDoNotGrowTheLog();
    void unreadAnswersEndTheConnection();
    void oldExportsExpireAtStart();
    void badSettingsStopTheStart_data();
    void badSettingsStopTheStart();
    void auditListsGenerationsDownloadsAndRefusedLogins();
    void userCommands_data();
    void userCommands();
    void refusedUserNameNamesWhatIsRefused_data();
    void refusedUserNameNamesWhatIsRefused();
    void tlsOffersOnlyForwardSecretAeadSuites_data();
    void tlsOffersOnlyForwardSecretAeadSuites();
    void archivesAreForTheExportRootsGroupOnly();

private:
    std::unique_ptr<LineClient> opened(const QString &user, const QString &password);
    // Logs in as the server's default user, teste, the name the audit and user list tests expect.
    std::unique_ptr<LineClient> opened() { return opened(m_server->user(), m_server->password()); }
    QJsonObject call(LineClient &client, qint64 id, const QString &method, const QJsonArray &params);

    // Replaced for every test and every data row, so limits, waits and users of one case do not
    // reach the next.
    std::unique_ptr<AppServerProcess> m_server;
};

void tst_AppServerTrust::init()
{
    m_server = std::make_unique<AppServerProcess>();
    // The helper returns an error text, empty on success; comparing with an empty text prints the
    // reason when it fails.
    QCOMPARE(m_server->useDemoData(), QString());
}

void tst_AppServerTrust::cleanup()
{
    m_server.reset();
}

// Null covers both a failed connection and a refused login. Tests that need the refusal itself use
// LineClient directly.
std::unique_ptr<LineClient> tst_AppServerTrust::opened(const QString &user, const QString &password)
{
    auto client = std::make_unique<LineClient>();
    if (!client->connectTo(m_server->port()) || !client->open(user, password))
        return nullptr;
    return client;
}

QJsonObject tst_AppServerTrust::call(LineClient &client, qint64 id, const QString &method,
                                     const QJsonArray &params)
{
    client.call(id, method, params);
    // Takes the next message whatever its id, so it suits one request at a time; the test with two
    // requests in flight matches the ids itself. After ten seconds without an answer it returns an
    // empty object, which fails the checks on result or error.
    return client.next(10000).value_or(QJsonObject());
}

// The rows range from malformed requests to a valid password of a disabled account, yet share one
// expected answer in the test, so the columns hold only the parameters.
void tst_AppServerTrust::openWithoutTheRightLoginIsRefusedAndClosed_data()
{
    QTest::addColumn<QJsonArray>("params");
    const QString server = AppServerContract::ServerName;
    QTest::newRow("no credentials") << QJsonArray{server};
    QTest::newRow("wrong password") << QJsonArray{server, QStringLiteral("teste"), QStringLiteral("errada")};
    QTest::newRow("unknown user") << QJsonArray{server, QStringLiteral("ninguem"), QStringLiteral("x")};
    // The password is the right one, so only the disabled state can cause this refusal.
    QTest::newRow("disabled user") << QJsonArray{server, QStringLiteral("inativo"),
                                                 QStringLiteral("senha-do-inativo")};
    QTest::newRow("truncated open") << QJsonArray{server, QStringLiteral("teste")};
    QTest::newRow("password not a text") << QJsonArray{server, QStringLiteral("teste"), 42};
    QTest::newRow("empty user") << QJsonArray{server, QString(), QStringLiteral("x")};
}

void tst_AppServerTrust::openWithoutTheRightLoginIsRefusedAndClosed()
{
    QFETCH(QJsonArray, params);
    // The account exists in every row, though one row alone uses it. It is added and then disabled
    // before the start, so the server finds it disabled from the beginning.
    QVERIFY(m_server->addUser(QStringLiteral("inativo"), QStringLiteral("senha-do-inativo")));
    QCOMPARE(
        m_server->command({QStringLiteral("user"), QStringLiteral("disable"), QStringLiteral("inativo")}), 0);
    QString error;
    QVERIFY2(m_server->start(error), qPrintable(error));
    LineClient client;
    QVERIFY(client.connectTo(m_server->port()));
    const QJsonObject answer = call(client, 1, AppServerContract::OpenMethod, params);
    QCOMPARE(errorCode(answer), int(RpcCodec::LoginRefused));
    // Code and text are the same for all rows. A client therefore cannot tell an unknown name from
    // a wrong password or a disabled account.
    QCOMPARE(errorMessage(answer), QStringLiteral("Usuário ou senha recusados pelo servidor de aplicação."));
    QVERIFY(client.waitClosed());
    // The log names the user and the peer, never a password.
    QTRY_VERIFY(m_server->logText().contains(QStringLiteral("refuse login user=")));
    QVERIFY(!m_server->logText().contains(QStringLiteral("errada")));
    QVERIFY(!m_server->logText().contains(QStringLiteral("senha-do-inativo")));
    QCOMPARE(folders(*m_server), QStringList());
}

void tst_AppServerTrust::repeatedRefusalsFromOnePeerWaitLonger()
{
    QString error;
    QVERIFY2(m_server->start(error), qPrintable(error));
    QList<qint64> waits;
    for (int i = 0; i < 4; ++i) {
        // A new connection for each attempt: the growing wait must belong to the peer's address,
        // not to a connection that ends with its refusal.
        LineClient client;
        QVERIFY(client.connectTo(m_server->port()));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!client.open(m_server->user(), QStringLiteral("errada")));
        waits << clock.elapsed();
    }
    // 250, 500, 1000, 2000 ms: each wait at least the double of the first.
    QVERIFY2(waits.at(3) >= 2 * waits.at(0) && waits.at(3) >= 1500, qPrintable(QString::number(waits.at(3))));
    // The right password still opens (and ends the waiting for this peer).
    QVERIFY(opened());
}

void tst_AppServerTrust::replayedOpenChangesNothing()
{
    QString error;
    QVERIFY2(m_server->start(error), qPrintable(error));
    // Added while the server is already running, so the login just below also shows that new users
    // need no restart.
    QVERIFY(m_server->addUser(QStringLiteral("bia"), QStringLiteral("senha-da-bia"), QStringLiteral("04")));
    const std::unique_ptr<LineClient> client = opened(QStringLiteral("bia"), QStringLiteral("senha-da-bia"));
    QVERIFY(client);
    // The second open carries valid credentials of a user with more rights. It must be refused as
    // a request, not as a login, and must leave the connection's user as it was.
    const QJsonObject again =
        call(*client, 2, AppServerContract::OpenMethod,
             {QString(AppServerContract::ServerName), m_server->user(), m_server->password()});
    QCOMPARE(errorCode(again), int(RpcCodec::InvalidRequest));
    // Still bia, who may not export company 01.
    const QJsonObject answer =
        call(*client, 3, AppServerContract::GetRegistro,
             registro(QStringLiteral("01"), QStringLiteral("01"), QStringLiteral("R")));
    // The missing permission comes back as the text of an ordinary result, not as a JSON-RPC
    // error, so it is read from result. The name in it proves which user the server still sees.
    QCOMPARE(answer.value(QStringLiteral("result")).toString(),
             QStringLiteral("O usuário bia não tem permissão para exportar a empresa 01."));
}

void tst_AppServerTrust::userWithoutTheCompanyGetsAClearAnswer()
{
    QString error;
    // The user may export two companies, 03 and 04. Company 01 is refused and 04 is accepted on
    // the same connection, so a refusal does not end it.
    QVERIFY(
        m_server->addUser(QStringLiteral("bia"), QStringLiteral("senha-da-bia"), QStringLiteral("03,04")));
    QVERIFY2(m_server->start(error), qPrintable(error));
    const std::unique_ptr<LineClient> client = opened(QStringLiteral("bia"), QStringLiteral("senha-da-bia"));
    QVERIFY(client);
    const QJsonObject refused =
        call(*client, 1, AppServerContract::GetRegistro,
             registro(QStringLiteral("01"), QStringLiteral("01"), QStringLiteral("R")));
    QCOMPARE(refused.value(QStringLiteral("result")).toString(),
             QStringLiteral("O usuário bia não tem permissão para exportar a empresa 01."));
    // Checked before the allowed request, while any folder could only come from the refused one.
    // After the allowed one exactly one folder must exist.
    QCOMPARE(folders(*m_server), QStringList());
    const QJsonObject allowed =
        call(*client, 2, AppServerContract::GetRegistro,
             registro(QStringLiteral("03"), QStringLiteral("04"), QStringLiteral("R")));
    QCOMPARE(allowed.value(QStringLiteral("result")).toString(), QStringLiteral("OK"));
    QCOMPARE(folders(*m_server).size(), 1);
}

void tst_AppServerTrust::twoUsersWithOneFileNameGetTheirOwnArchives()
{
    QString error;
    QVERIFY(m_server->addUser(QStringLiteral("bia"), QStringLiteral("senha-da-bia")));
    QVERIFY2(m_server->start(error), qPrintable(error));
    const std::unique_ptr<LineClient> ana = opened();
    const std::unique_ptr<LineClient> bia = opened(QStringLiteral("bia"), QStringLiteral("senha-da-bia"));
    QVERIFY(ana && bia);
    // Both users ask for the same file name but for different companies, so a mix-up would show in
    // the path as well as in the content.
    const QString name = QStringLiteral("SHARED2");
    QCOMPARE(call(*ana, 1, AppServerContract::GetRegistro,
                  registro(QStringLiteral("01"), QStringLiteral("01"), name))
                 .value(QStringLiteral("result"))
                 .toString(),
             QStringLiteral("OK"));
    QCOMPARE(call(*bia, 1, AppServerContract::GetRegistro,
                  registro(QStringLiteral("03"), QStringLiteral("04"), name))
                 .value(QStringLiteral("result"))
                 .toString(),
             QStringLiteral("OK"));
    const QJsonArray anaAnswer =
        call(*ana, 2, AppServerContract::GetConnectString, {}).value(QStringLiteral("result")).toArray();
    const QJsonArray biaAnswer =
        call(*bia, 2, AppServerContract::GetConnectString, {}).value(QStringLiteral("result")).toArray();
    // The answer has three elements. The first carries the download path after \"&Path=\", and the
    // third the size and digest of the archive.
    QCOMPARE(anaAnswer.size(), 3);
    QCOMPARE(biaAnswer.size(), 3);
    // Section 1 to the end is everything after the marker, so the path has to be the last field of
    // the text. The result looks like exports/ followed by 32 hex digits and a slash.
    const QString anaPath = anaAnswer.at(0).toString().section(QStringLiteral("&Path="), 1);
    const QString biaPath = biaAnswer.at(0).toString().section(QStringLiteral("&Path="), 1);
    QVERIFY(anaPath != biaPath);
    QVERIFY2(QRegularExpression(QStringLiteral("^exports/[0-9a-f]{32}/$")).match(anaPath).hasMatch(),
             qPrintable(anaPath));
    // Each path holds that user's register, described by the third element.
    const QString anaArchive =
        m_server->path(QStringLiteral("served/") + anaPath + name + QStringLiteral(".zip"));
    QVERIFY(QFile::exists(anaArchive));
    // Size and digest are worked out again from the file on disk, so the answer is checked against
    // what a download would really deliver.
    QCOMPARE(anaAnswer.at(2).toString(), QStringLiteral("Size=%1&Sha256=%2")
                                             .arg(QFileInfo(anaArchive).size())
                                             .arg(QString::fromLatin1(sha256(anaArchive))));
    QVERIFY(anaAnswer.at(2) != biaAnswer.at(2));

    // Ana's confirmation deletes her folder only.
    QVERIFY(call(*ana, 3, AppServerContract::DelArquivo, {name}).contains(QStringLiteral("result")));
    QVERIFY(!QFileInfo::exists(m_server->path(QStringLiteral("served/") + anaPath)));
    QVERIFY(
        QFile::exists(m_server->path(QStringLiteral("served/") + biaPath + name + QStringLiteral(".zip"))));
}

void tst_AppServerTrust::delArquivoOfAnotherUsersFileIsRefused()
{
    QString error;
    QVERIFY(m_server->addUser(QStringLiteral("bia"), QStringLiteral("senha-da-bia")));
    QVERIFY2(m_server->start(error), qPrintable(error));
    const std::unique_ptr<LineClient> ana = opened();
    const std::unique_ptr<LineClient> bia = opened(QStringLiteral("bia"), QStringLiteral("senha-da-bia"));
    QVERIFY(ana && bia);
    QCOMPARE(call(*ana, 1, AppServerContract::GetRegistro,
                  registro(QStringLiteral("01"), QStringLiteral("01"), QStringLiteral("DA01")))
                 .value(QStringLiteral("result"))
                 .toString(),
             QStringLiteral("OK"));
    const QJsonObject refused = call(*bia, 1, AppServerContract::DelArquivo, {QStringLiteral("DA01")});
    // The refusal has the same wording as for a file already deleted, so bia does not learn from
    // it that another user has an archive of that name.
    QCOMPARE(errorCode(refused), int(RpcCodec::ServerError));
    QCOMPARE(errorMessage(refused),
             QStringLiteral("O arquivo \"DA01\" não foi gerado por este usuário ou já foi apagado."));
    // The folder is looked up in the export root because bia's answer gives no path. Its single
    // entry must be ana's, with the archive still inside.
    QCOMPARE(folders(*m_server).size(), 1);
    QVERIFY(QFile::exists(m_server->exportRoot() + u'/' + folders(*m_server).constFirst() +
                          QStringLiteral("/DA01.zip")));
}

void tst_AppServerTrust::secondGenerationOnOneConnectionIsRefused()
{
    QString error;
    QVERIFY2(m_server->start(error), qPrintable(error));
    const std::unique_ptr<LineClient> client = opened();
    QVERIFY(client);
    // Both in one write: the second arrives while the first runs.
    client->send(
        RpcCodec::request(
            1, AppServerContract::GetRegistro,
            registro(QStringLiteral("01"), QStringLiteral("01"), QStringLiteral("G1")).toVariantList()) +
        RpcCodec::request(
            2, AppServerContract::GetRegistro,
            registro(QStringLiteral("01"), QStringLiteral("01"), QStringLiteral("G2")).toVariantList()));
    const std::optional<QJsonObject> first = client->next(10000);
    const std::optional<QJsonObject> second = client->next(10000);
    QVERIFY(first && second);
    // The refusal may overtake the generation, so the answers are told apart by id and not by
    // order of arrival.
    const QJsonObject refused = first->value(QStringLiteral("id")).toInt() == 2 ? *first : *second;
    const QJsonObject done = first->value(QStringLiteral("id")).toInt() == 1 ? *first : *second;
    QCOMPARE(errorMessage(refused),
             QStringLiteral("Já há uma geração em andamento nesta conexão; aguarde o fim dela."));
    QCOMPARE(done.value(QStringLiteral("result")).toString(), QStringLiteral("OK"));
    // One folder shows that the refused request did not begin a generation before it was turned
    // away.
    QCOMPARE(folders(*m_server).size(), 1);
}

void tst_AppServerTrust::notificationFloodRunsNoGeneration()
{
    QString error;
    QVERIFY2(m_server->start(error), qPrintable(error));
    {
        const std::unique_ptr<LineClient> flood = opened();
        QVERIFY(flood);
        // The line has a method and parameters but no id, which makes it a JSON-RPC notification:
        // one that expects no answer. It is otherwise a valid export of company 01, so only the
        // missing id can stop it.
        const QByteArray one =
            R"({"jsonrpc":"2.0","method":"GetRegistro","params":["01","01","","2026-01-01","2026-03-31","F"]})"
            "\n";
        flood->send(one.repeated(30000));
        const std::optional<QJsonObject> answer = flood->next(10000);
        QVERIFY(answer);
        QCOMPARE(errorCode(*answer), int(RpcCodec::InvalidRequest));
        // There is no id to repeat, so the error carries null, as JSON-RPC asks when the id of a
        // request cannot be given.
        QCOMPARE(answer->value(QStringLiteral("id")), QJsonValue(QJsonValue::Null));
    }
    // A real export right after is served at once, and the flood left nothing.
    const std::unique_ptr<LineClient> client = opened();
    QVERIFY(client);
    QCOMPARE(call(*client, 1, AppServerContract::GetRegistro,
                  registro(QStringLiteral("01"), QStringLiteral("01"), QStringLiteral("REAL")))
                 .value(QStringLiteral("result"))
                 .toString(),
             QStringLiteral("OK"));
    QCOMPARE(folders(*m_server).size(), 1);
    // The log counts finished generations. One, not 30001, shows that the flood's lines were not
    // run even if their folders had been removed since.
    QCOMPARE(m_server->logText().count(QStringLiteral("done GetRegistro")), 1);
}

// Two limits are tested, before the open and after it, each with a silent client and with one that
// sends single bytes. The message tells which of the two limits ended the connection.
void tst_AppServerTrust::connectionsThatHoldTheServerAreEnded_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("trickle");
    QTest::addColumn<QString>("message");
    const QString deadline =
        QStringLiteral("A conexão não foi aberta a tempo e foi encerrada pelo servidor.");
    QTest::newRow("socket that sends nothing") << false << false << deadline;
    QTest::newRow("slow sender before the open") << false << true << deadline;
    QTest::newRow("opened, then idle")
        << true << false << QStringLiteral("Conexão encerrada pelo servidor por inatividade.");
    QTest::newRow("opened, then a byte now and then")
        << true << true << QStringLiteral("Conexão encerrada pelo servidor por inatividade.");
}

void tst_AppServerTrust::connectionsThatHoldTheServerAreEnded()
{
    QFETCH(bool, open);
    QFETCH(bool, trickle);
    QFETCH(QString, message);
    // Both limits are set to 800 ms to keep the test short, and before start(), so the server
    // begins with them.
    m_server->set(QStringLiteral("Server/OpenTimeoutMs"), 800);
    m_server->set(QStringLiteral("Server/IdleTimeoutMs"), 800);
    QString error;
    QVERIFY2(m_server->start(error), qPrintable(error));
    // A closed connection for the rows before the open, a logged-in one for the others. Only the
    // former still has to connect, in the branch below.
    const std::unique_ptr<LineClient> client = open ? opened() : std::make_unique<LineClient>();
    QVERIFY(client);
    if (!open)
        QVERIFY(client->connectTo(m_server->port()));
    QTimer drip;
    QObject::connect(&drip, &QTimer::timeout, [&] { client->send("{"); }); // never a whole message
    if (trickle)
        drip.start(100);
    const std::optional<QJsonObject> answer = client->next(5000);
    QVERIFY(answer);
    QCOMPARE(errorMessage(*answer), message);
    QVERIFY(client->waitClosed());
}

void tst_AppServerTrust::peerOverItsLimitIsRefused()
{
    // The total is set well above the three connections made here, so only the limit of two per
    // peer can refuse the third.
    m_server->set(QStringLiteral("Server/MaxClients"), 8);
    m_server->set(QStringLiteral("Server/MaxClientsPerPeer"), 2);
    QString error;
    QVERIFY2(m_server->start(error), qPrintable(error));
    LineClient first, second, third;
    QVERIFY(first.connectTo(m_server->port()) && second.connectTo(m_server->port()));
    // The connection itself succeeds. The refusal comes afterwards as a message with the reason,
    // and then the server closes.
    QVERIFY(third.connectTo(m_server->port()));
    const std::optional<QJsonObject> refusal = third.next();
    QVERIFY(refusal);
    QVERIFY(errorMessage(*refusal).contains(QStringLiteral("limite de 2 conexões")));
    QVERIFY(third.waitClosed());
    // The refused third connection must not cost the earlier ones their place.
    QVERIFY(first.open(m_server->user(), m_server->password()));
}

void tst_AppServerTrust::hugeMethodNamesDoNotGrowTheLog()
{
    QString error;
    QVERIFY2(m_server->start(error), qPrintable(error));
    const std::unique_ptr<LineClient> client = opened();
    QVERIFY(client);
    // A hundred bytes are left for the rest of the request, so that the message stays within the
    // size limit and is refused for its unknown method and not for its length.
    const QString name(RpcCodec::MaxMessageBytes - 100, u'M');
    for (int i = 0; i < 20; ++i) {
        const QJsonObject answer = call(*client, i, name, {});
        QCOMPARE(errorCode(answer), int(RpcCodec::MethodNotFound));
        QVERIFY(errorMessage(answer).size() < 200); // the name is not echoed whole
    }
    // Twenty requests against 20 KiB allow about 1 KiB of log for each on average, along with the
    // lines of start and login. Names logged whole would soon pass that.
    QVERIFY2(QFileInfo(m_server->path(QStringLiteral("appserver.log"))).size() < qint64{20} * 1024,
             qPrintable(QString::number(QFileInfo(m_server->path(QStringLiteral("appserver.log"))).size())));
}

void tst_AppServerTrust::unreadAnswersEndTheConnection()
{
    QString error;
    QVERIFY2(m_server->start(error), qPrintable(error));
    // A client that sends requests and never reads: its socket takes in only a little.
    QTcpSocket raw;
    // With its buffer full at 4096 bytes, Qt stops reading from the socket. The system's buffers
    // then fill too, and further answers have to wait inside the server.
    raw.setReadBufferSize(4096);
    raw.connectToHost(QStringLiteral("127.0.0.1"), m_server->port());
    QVERIFY(raw.waitForConnected(5000));
    raw.write(
        RpcCodec::request(0, AppServerContract::OpenMethod,
                          {QString(AppServerContract::ServerName), m_server->user(), m_server->password()}));
    QTRY_VERIFY(raw.canReadLine());
    // The answer to the open is read before the flood, since it proves the login; from here on
    // nothing is read until the limit is reached.
    QVERIFY(raw.readLine().contains("true"));
    const QByteArray chunk = RpcCodec::request(1, AppServerContract::GetConnectString, {}).repeated(5000);
    // Runs each time the polling macro evaluates its condition. It adds another 5000 requests only
    // when less than one chunk is still unsent, which keeps this process from piling up data, and
    // it returns true once the log tells of the unread answers.
    const auto pump = [&] {
        if (raw.state() == QAbstractSocket::ConnectedState && raw.bytesToWrite() < chunk.size())
            raw.write(chunk);
        return m_server->logText().contains(QStringLiteral("of answers unread"));
    };
    QTRY_VERIFY_WITH_TIMEOUT(pump(), 60000);
    // Lifting the buffer limit lets the socket read again, so that it can drain what was sent and
    // notice that the server has closed. The call in the condition below is in double parentheses
    // because its comma would otherwise split the macro's arguments.
    raw.setReadBufferSize(0);
    QTRY_VERIFY_WITH_TIMEOUT((raw.readAll(), raw.state() == QAbstractSocket::UnconnectedState), 10000);
    // The server goes on serving others.
    QVERIFY(opened());
}

void tst_AppServerTrust::oldExportsExpireAtStart()
{
    // The first two names have the form of a generation folder, 32 hex digits, and the third does
    // not. Two are made old and one stays new, so age and name are tested separately.
    const QString old = m_server->exportRoot() + QStringLiteral("/0123456789abcdef0123456789abcdef");
    const QString fresh = m_server->exportRoot() + QStringLiteral("/fedcba9876543210fedcba9876543210");
    const QString other = m_server->exportRoot() + QStringLiteral("/not-an-export");
    for (const QString &dir : {old, fresh, other})
        QVERIFY(TestFiles::write(dir + QStringLiteral("/R.zip"), {}));
    // The files are written first and the times set afterwards, because creating an entry in a
    // folder renews its modification time. The folders are put back 25 hours.
    const qint64 past = QDateTime::currentSecsSinceEpoch() - qint64{25} * 3600;
    for (const QString &dir : {old, other}) {
        const struct utimbuf times
        {
            past, past
        };
        QCOMPARE(::utime(QFile::encodeName(dir).constData(), &times), 0);
    }
    QString error;
    QVERIFY2(m_server->start(error), qPrintable(error));
    // The removal is polled, since it may still be going on when start() returns. The two checks
    // that follow come after it, when the clean-up has reached the old folders.
    QTRY_VERIFY(!QFileInfo::exists(old));
    QVERIFY(QFileInfo::exists(fresh + QStringLiteral("/R.zip")));
    QVERIFY(QFileInfo::exists(other + QStringLiteral("/R.zip"))); // not one of ours
}

// Each row changes one setting of a working configuration and gives the text that must appear on
// standard error. MISSING, GROUP and TEXT are not values but marks, which the test replaces with
// the path of a file it prepares.
void tst_AppServerTrust::badSettingsStopTheStart_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("named");
    QTest::newRow("& in the FTP login")
        << QStringLiteral("Ftp/Login") << QStringLiteral("re&df") << QStringLiteral("[Ftp] Login");
    QTest::newRow("& in the FTP path")
        << QStringLiteral("Ftp/Path") << QStringLiteral("a&b/") << QStringLiteral("[Ftp] Path");
    // For the password file the value is the content: the test writes it to a private file and
    // sets the path, so the refusal concerns the password and not the file.
    QTest::newRow("& in the FTP password") << QStringLiteral("Ftp/PasswordFile") << QStringLiteral("pw&x")
                                           << QStringLiteral("[Ftp] PasswordFile");
    QTest::newRow("line break in the FTP login")
        << QStringLiteral("Ftp/Login") << QStringLiteral("re\ndf") << QStringLiteral("[Ftp] Login");
    QTest::newRow("missing FTP password file")
        << QStringLiteral("Ftp/PasswordFile") << QStringLiteral("MISSING")
        << QStringLiteral("[Ftp] PasswordFile");
    QTest::newRow("group-readable FTP password file")
        << QStringLiteral("Ftp/PasswordFile") << QStringLiteral("GROUP") << QStringLiteral("chmod 600");
    QTest::newRow("missing export root")
        << QStringLiteral("Ftp/Root") << QStringLiteral("/nao/existe") << QStringLiteral("[Ftp] Root");
    QTest::newRow("users database readable by others")
        << QStringLiteral("Users/File") << QStringLiteral("GROUP") << QStringLiteral("[Users] File");
    // An empty value is passed on as it is. The test's last branch excludes it, so no password
    // file is written for it.
    QTest::newRow("FTP password file not set") << QStringLiteral("Ftp/PasswordFile") << QString()
                                               << QStringLiteral("[Ftp] PasswordFile não informado");
    QTest::newRow("FTP login not set")
        << QStringLiteral("Ftp/Login") << QString() << QStringLiteral("[Ftp] Login não informado");
    QTest::newRow("TLS without a certificate") << QStringLiteral("Server/Tls") << QStringLiteral("true")
                                               << QStringLiteral("pede CertFile e KeyFile");
    QTest::newRow("zero idle time-out") << QStringLiteral("Server/IdleTimeoutMs") << QStringLiteral("0")
                                        << QStringLiteral("seção [Server], chave IdleTimeoutMs");
    QTest::newRow("missing company database")
        << QStringLiteral("Database/Name") << QStringLiteral("/nao/existe/empresa.db")
        << QStringLiteral("banco de dados da empresa não encontrado: /nao/existe/empresa.db");
    QTest::newRow("company database that is not one")
        << QStringLiteral("Database/Name") << QStringLiteral("TEXT")
        << QStringLiteral("não é o banco da empresa (sem a tabela EMPRESA)");
    QTest::newRow("misspelt key") << QStringLiteral("Server/Prt") << QStringLiteral("3")
                                  << QStringLiteral("seção [Server]: Prt (quis dizer Port?)");
    QTest::newRow("misspelt section") << QStringLiteral("Regsiter/PlainFile") << QStringLiteral("true")
                                      << QStringLiteral(": [Regsiter] (quis dizer [Register]?)");
    QTest::newRow("boolean in another language")
        << QStringLiteral("Register/PlainFile") << QStringLiteral("sim")
        << QStringLiteral("esperado true, yes, on ou 1 para sim, false, no, off ou 0 para não");
}

void tst_AppServerTrust::badSettingsStopTheStart()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, named);
    QString setting = value;
    // The order of the branches matters: the marks come first, so a password row with MISSING or
    // GROUP is not taken for content. A value that fits no branch is set unchanged.
    if (value == u"MISSING") {
        setting = m_server->path(QStringLiteral("nenhum.secret"));
    } else if (value == u"GROUP") {
        setting = m_server->path(QStringLiteral("aberto.secret"));
        QVERIFY(TestFiles::write(setting, "segredo\n"));
        // The group's read permission is the only thing wrong with the password file. The same
        // mark serves the users database, where the refusal must name [Users] File.
        QVERIFY(QFile::setPermissions(setting, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    } else if (value == u"TEXT") {
        setting = m_server->path(QStringLiteral("texto.db"));
        QVERIFY(TestFiles::write(setting, "não é um banco SQLite\n"));
    } else if (key == u"Ftp/PasswordFile" && !value.isEmpty()) {
        setting = m_server->path(QStringLiteral("amp.secret"));
        QVERIFY(TestFiles::writePrivate(setting, value.toUtf8() + '\n'));
    }
    m_server->set(key, setting);
    QString error;
    QVERIFY(!m_server->start(error));
    // The server must end by itself with status 1; a start that merely fails to answer would not
    // satisfy this.
    QCOMPARE(m_server->process().exitCode(), 1);
    QVERIFY2(m_server->standardError().contains(named), qPrintable(m_server->standardError()));
    // The message names the key but must not print what the file holds. These are the secrets
    // written by the GROUP row and the row with & in the password.
    QVERIFY(!m_server->standardError().contains(QStringLiteral("segredo")));
    QVERIFY(!m_server->standardError().contains(QStringLiteral("pw&x")));
}

void tst_AppServerTrust::auditListsGenerationsDownloadsAndRefusedLogins()
{
    QString error;
    QVERIFY2(m_server->start(error), qPrintable(error));
    {
        LineClient intruder;
        QVERIFY(intruder.connectTo(m_server->port()));
        QVERIFY(!intruder.open(QStringLiteral("intru,so"), QStringLiteral("x")));
        const std::unique_ptr<LineClient> client = opened();
        QVERIFY(client);
        QCOMPARE(call(*client, 1, AppServerContract::GetRegistro,
                      registro(QStringLiteral("01"), QStringLiteral("01"), QStringLiteral("AUD1")))
                     .value(QStringLiteral("result"))
                     .toString(),
                 QStringLiteral("OK"));
        const QString third = call(*client, 2, AppServerContract::GetConnectString, {})
                                  .value(QStringLiteral("result"))
                                  .toArray()
                                  .at(2)
                                  .toString();
        QVERIFY(call(*client, 3, AppServerContract::DelArquivo, {QStringLiteral("AUD1")})
                    .contains(QStringLiteral("result")));
        // The audit is read after the server has stopped, by a separate command on the same
        // database, so the entries are shown to be stored and not held in memory.
        m_server->stop();
        QString csv;
        QCOMPARE(m_server->command({QStringLiteral("audit")}, {}, &csv), 0);
        const QStringList lines = csv.split(u'\n', Qt::SkipEmptyParts);
        // The header, the refused login, the generation and the download. The successful login of
        // the client adds no line of its own.
        QCOMPARE(lines.size(), 4);
        QCOMPARE(
            lines.at(0),
            QStringLiteral(
                "time,event,user,peer,company,tax,registration,first_day,last_day,file,size,sha256,outcome"));
        // The eight fields from company to sha256 do not apply to a login and stay empty, which
        // gives nine commas between the peer and the outcome. The port is left open as \\d+
        // because the system picks it.
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^[0-9T:Z-]+,login,\"intru,so\",127\\.0\\.0\\.1:\\d+,,,,,,,,,refused$"))
                     .match(lines.at(1))
                     .hasMatch(),
                 qPrintable(lines.at(1)));
        // Takes the values from the server's own answer, of the form Size=N&Sha256=H: the part
        // before & and then what follows the equals sign.
        const QString size = third.section(u'&', 0, 0).section(u'=', 1);
        const QString sha = third.section(u'&', 1).section(u'=', 1);
        // The peer's port cannot be known beforehand, so field 3 is copied from the line itself
        // and the rest is compared exactly. Splitting at commas works because the fields before
        // it, time, event and the name teste, contain none.
        QVERIFY2(lines.at(2).endsWith(QStringLiteral(",generation,teste,") + lines.at(2).section(u',', 3, 3) +
                                      QStringLiteral(",01,01,,2026-01-01,2026-03-31,AUD1,") + size + u',' +
                                      sha + QStringLiteral(",OK")),
                 qPrintable(lines.at(2)));
        QVERIFY2(lines.at(3).contains(QStringLiteral(",download,teste,")) &&
                     lines.at(3).contains(QStringLiteral(",01,01,,2026-01-01,2026-03-31,AUD1,")) &&
                     lines.at(3).endsWith(QStringLiteral("AUD1,") + size + u',' + sha +
                                          QStringLiteral(",deleted")),
                 qPrintable(lines.at(3)));
    }
    QString later;
    // A date far ahead leaves no entry but still prints the header, with status 0. A word that is
    // not a date ends in status 1 instead.
    QCOMPARE(
        m_server->command({QStringLiteral("audit"), QStringLiteral("--since"), QStringLiteral("2999-01-01")},
                          {}, &later),
        0);
    QCOMPARE(later.count(u'\n'), 1); // the header only
    QCOMPARE(m_server->command({QStringLiteral("audit"), QStringLiteral("--since"), QStringLiteral("ontem")}),
             1);
}

// Every row runs against a database that already holds teste. The list column is the whole user
// list afterwards, so a refused command must leave exactly the base line, and a new user shows up
// in front of it.
void tst_AppServerTrust::userCommands_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said"); // on standard error
    QTest::addColumn<QString>("list"); // user list afterwards, without its header
    const QString base = QStringLiteral("teste,yes,all,\n");
    const QByteArray good("uma-senha-boa\n");
    QTest::newRow("add with companies") << QStringList{"user", "add", "bia", "--companies", "01,03"} << good
                                        << 0 << QString() << QStringLiteral("bia,yes,01 03,\n") + base;
    // Twelve characters but 20 bytes in UTF-8, because ç and ã take two bytes each. The row below
    // has 11 characters in 19 bytes: a count of bytes would accept it, so the two rows fix the
    // unit as well as the limit.
    QTest::newRow("add with a password of 12 characters")
        << QStringList{"user", "add", "bia"} << QByteArray("çãoçãoçãoção\n") << 0 << QString()
        << QStringLiteral("bia,yes,all,\n") + base;
    QTest::newRow("add an existing user") << QStringList{"user", "add", "teste"} << good << 1
                                          << QStringLiteral("o usuário teste já existe") << base;
    QTest::newRow("add with an empty password") << QStringList{"user", "add", "bia"} << QByteArray("\n") << 1
                                                << QStringLiteral("ao menos 12") << base;
    QTest::newRow("add with a password of 11 characters")
        << QStringList{"user", "add", "bia"} << QByteArray("çãoçãoçãoçã\n") << 1
        << QStringLiteral("a senha tem 11 caractere(s); use ao menos 12") << base;
    // The password differs from the name only in its capitals and has exactly 12 characters, so it
    // passes the length rule and must be refused for matching the name regardless of case.
    QTest::newRow("add with the name as password")
        << QStringList{"user", "add", "maria.santos"} << QByteArray("Maria.Santos\n") << 1
        << QStringLiteral("a senha não pode ser igual ao nome do usuário") << base;
    QTest::newRow("add without a password")
        << QStringList{"user", "add", "bia"} << QByteArray() << 1 << QStringLiteral("nenhuma senha") << base;
    QTest::newRow("add a name with a blank")
        << QStringList{"user", "add", "a b"} << good << 1 << QStringLiteral("o nome de usuário") << base;
    QTest::newRow("add with a bad company list") << QStringList{"user", "add", "bia", "--companies", "01;03"}
                                                 << good << 1 << QStringLiteral("--companies") << base;
    // Company 01 exists and is not mentioned; the message lists just the two unknown ones, after
    // the name of the database that was searched.
    QTest::newRow("add with companies not in the database")
        << QStringList{"user", "add", "bia", "--companies", "01,99,xx"} << good << 1
        << QStringLiteral("/empresa.db: 99, xx") << base;
    QTest::newRow("add a mail address as the name")
        << QStringList{"user", "add", "ana.souza@empresa"} << good << 0 << QString()
        << QStringLiteral("ana.souza@empresa,yes,all,\n") + base;
    QTest::newRow("add a name with an escape character")
        << QStringList{"user", "add", QStringLiteral("a\x1b[31m")} << good << 1 << QStringLiteral("U+001B")
        << base;
    QTest::newRow("add a name with a leading equals sign")
        << QStringList{"user", "add", "=cmd"} << good << 1 << QStringLiteral("\"=\"") << base;
    QTest::newRow("unlock a user under no limit") << QStringList{"user", "unlock", "teste"} << QByteArray()
                                                  << 1 << QStringLiteral("não está sob limite") << base;
    QTest::newRow("disable") << QStringList{"user", "disable", "teste"} << QByteArray() << 0 << QString()
                             << QStringLiteral("teste,no,all,\n");
    QTest::newRow("disable an unknown user") << QStringList{"user", "disable", "ninguem"} << QByteArray() << 1
                                             << QStringLiteral("usuário ninguem não cadastrado") << base;
    // Status 2 is for a command line that is not understood, as against 1 for a command that was
    // understood but refused.
    QTest::newRow("an unknown command") << QStringList{"user", "remove", "teste"} << QByteArray() << 2
                                        << QStringLiteral("comando desconhecido") << base;
}

void tst_AppServerTrust::userCommands()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(int, status);
    QFETCH(QString, said);
    QFETCH(QString, list);
    QString error;
    // The server is stopped again before the command runs, so the command works on the database
    // file alone.
    QVERIFY2(m_server->start(error), qPrintable(error)); // adds teste
    m_server->stop();
    QCOMPARE(m_server->command(args, input), status);
    // Rows that succeed have an empty text here, which any output contains, so for them the status
    // and the list do the checking.
    QVERIFY2(m_server->standardError().contains(said), qPrintable(m_server->standardError()));
    QString listed;
    QCOMPARE(m_server->command({QStringLiteral("user"), QStringLiteral("list")}, {}, &listed), 0);
    QCOMPARE(listed, QStringLiteral("user,enabled,companies,limited_since\n") + list);
    QVERIFY(!listed.contains(QStringLiteral("$argon2id"))); // hashes stay in the database
    QFile users(m_server->path(QStringLiteral("users.db")));
    // Checked in every row, after the commands have opened the file: neither the group nor others
    // may read the password hashes.
    QCOMPARE(int(users.permissions() & (QFile::ReadGroup | QFile::ReadOther)), 0);
}

// The expected text lists the refused characters in the order in which they occur. Characters that
// would not show on a terminal appear as code points, the others in quotes.
void tst_AppServerTrust::refusedUserNameNamesWhatIsRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("named");
    QTest::newRow("escape character") << QStringLiteral("ana\x1b[2J") << QStringLiteral("U+001B, \"[\"");
    QTest::newRow("blank") << QStringLiteral("ana souza") << QStringLiteral("U+0020");
    QTest::newRow("accented letter") << QStringLiteral("joão") << QStringLiteral("\"ã\"");
    // The digits 1 and 2 are accepted and so are not listed; only the two signs are.
    QTest::newRow("formula sign") << QStringLiteral("=1+2") << QStringLiteral("\"=\", \"+\"");
}

void tst_AppServerTrust::refusedUserNameNamesWhatIsRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, named);
    // The password of one character is too short as well, but the message must be about the name.
    // No server is started, since the command does not need one.
    QCOMPARE(m_server->command({QStringLiteral("user"), QStringLiteral("add"), name}, "x\n"), 1);
    QVERIFY2(m_server->standardError().contains(QStringLiteral("recusado: ") + named),
             qPrintable(m_server->standardError()));
}

// A suite must pass on two counts: an ephemeral key exchange and authenticated encryption. The
// refused rows cover each way to miss: AES-GCM with static RSA lacks the first, ECDHE with AES-CBC
// lacks the second, and AES128-SHA lacks both.
void tst_AppServerTrust::tlsOffersOnlyForwardSecretAeadSuites_data()
{
    QTest::addColumn<QString>("suite"); // the one the client offers, on TLS 1.2 (OpenSSL's name)
    QTest::addColumn<bool>("accepted");
    QTest::newRow("ECDHE, AES-GCM") << "ECDHE-RSA-AES128-GCM-SHA256" << true;
    QTest::newRow("ECDHE, ChaCha20-Poly1305") << "ECDHE-RSA-CHACHA20-POLY1305" << true;
    QTest::newRow("static RSA, AES-GCM") << "AES256-GCM-SHA384" << false;
    QTest::newRow("static RSA, AES-CBC") << "AES128-SHA" << false;
    QTest::newRow("ECDHE, AES-CBC") << "ECDHE-RSA-AES128-SHA" << false;
}

void tst_AppServerTrust::tlsOffersOnlyForwardSecretAeadSuites()
{
    QFETCH(QString, suite);
    QFETCH(bool, accepted);
    // An RSA key, as an office's authority usually issues: it allows static RSA key exchange.
    TestCertificates certificates;
    QVERIFY2(certificates.isValid(), qPrintable(certificates.errors()));
    QVERIFY(certificates.makeServer(QStringLiteral("rsa"), {QStringLiteral("127.0.0.1")}, true));
    m_server->set(QStringLiteral("Server/Tls"), QStringLiteral("true"));
    m_server->set(QStringLiteral("Server/CertFile"), certificates.certFile(QStringLiteral("rsa")));
    m_server->set(QStringLiteral("Server/KeyFile"), certificates.keyFile(QStringLiteral("rsa")));
    QString error;
    QVERIFY2(m_server->start(error), qPrintable(error));

    const QSslCipher cipher(suite);
    // A suite unknown to the local OpenSSL gives a null cipher. Without this check a row that
    // expects a refusal would pass because the client had nothing to offer.
    QVERIFY2(!cipher.isNull(), "this OpenSSL lacks the suite");
    QSslSocket socket;
    QSslConfiguration configuration = socket.sslConfiguration();
    // Fixed to TLS 1.2 because the suites of TLS 1.3 do not name a key exchange and are negotiated
    // separately; a 1.3 handshake would succeed whatever suite the row names.
    configuration.setProtocol(QSsl::TlsV1_2);
    configuration.setCiphers({cipher});
    // The client trusts the test's own authority, so the certificate passes verification and a
    // failed handshake can be put down to the suite.
    configuration.setCaCertificates(QSslCertificate::fromPath(certificates.caFile()));
    socket.setSslConfiguration(configuration);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_server->port());
    const bool encrypted = socket.waitForEncrypted(10000);
    QCOMPARE(encrypted, accepted);
    // With a single suite on offer the session must use that one. After a failed handshake there
    // is no session cipher to compare.
    if (encrypted)
        QCOMPARE(socket.sessionCipher().name(), suite);
}

void tst_AppServerTrust::archivesAreForTheExportRootsGroupOnly()
{
    QString error;
    QVERIFY2(m_server->start(error), qPrintable(error));
    auto client = opened();
    // Unlike registro(), this passes a registration as the third parameter.
    QCOMPARE(call(*client, 1, AppServerContract::GetRegistro,
                  {"01", "01", "110042490114", "2026-01-01", "2026-03-31", "MODOS"})
                 .value(QStringLiteral("result"))
                 .toString(),
             QStringLiteral("OK"));
    // The local list hides the helper of the same name in this function, so the folder is read
    // from QDir directly.
    const QStringList folders = QDir(m_server->exportRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(folders.size(), 1);
    const QFileInfo folder(m_server->exportRoot() + u'/' + folders.constFirst());
    const QFileInfo archive(folder.filePath() + QStringLiteral("/MODOS.zip"));
    QVERIFY(archive.isFile());
    const auto others = QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // Masked with the three bits for others, the permissions must come out empty, on the folder
    // and on the archive alike.
    QCOMPARE(folder.permissions() & others, QFile::Permissions());
    QCOMPARE(archive.permissions() & others, QFile::Permissions());
    // The group needs read and execute on the folder, to list it and to enter it. On the archive
    // it needs read only and must not have write.
    QVERIFY(folder.permissions().testFlag(QFile::ReadGroup) &&
            folder.permissions().testFlag(QFile::ExeGroup));
    QVERIFY(archive.permissions().testFlag(QFile::ReadGroup));
    QVERIFY(!archive.permissions().testFlag(QFile::WriteGroup));
}

QTEST_GUILESS_MAIN(tst_AppServerTrust)
#include "tst_appserver_trust.moc"
