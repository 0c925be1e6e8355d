// The application server against hostile clients, on loopback: who may open it, what each user may see
// and delete, and how long and how much a client may hold it. Each case checks what the client is told
// and what is left in the export root.
#include "AppServerContract.h"
#include "AppServerProcess.h"
#include "LineClient.h"
#include "RpcCodec.h"
#include "TestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>

#include <utime.h>

namespace {

int errorCode(const QJsonObject &answer)
{
    return answer.value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toInt();
}

QString errorMessage(const QJsonObject &answer)
{
    return answer.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString();
}

QJsonArray registro(const QString &tax, const QString &company, const QString &name)
{
    return {tax, company, QString(), QStringLiteral("2026-01-01"), QStringLiteral("2026-03-31"), name};
}

// The generation folders under the export root.
QStringList folders(const AppServerProcess &server)
{
    return QDir(server.exportRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

QByteArray sha256(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return hash.result().toHex();
}

} // namespace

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

private:
    std::unique_ptr<LineClient> opened(const QString &user, const QString &password);
    std::unique_ptr<LineClient> opened() { return opened(m_server->user(), m_server->password()); }
    QJsonObject call(LineClient &client, qint64 id, const QString &method, const QJsonArray &params);

    std::unique_ptr<AppServerProcess> m_server;
};

void tst_AppServerTrust::init()
{
    m_server = std::make_unique<AppServerProcess>();
    QCOMPARE(m_server->useDemoData(), QString());
}

void tst_AppServerTrust::cleanup()
{
    m_server.reset();
}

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
    return client.next(10000).value_or(QJsonObject());
}

void tst_AppServerTrust::openWithoutTheRightLoginIsRefusedAndClosed_data()
{
    QTest::addColumn<QJsonArray>("params");
    const QString server = AppServerContract::ServerName;
    QTest::newRow("no credentials") << QJsonArray{server};
    QTest::newRow("wrong password") << QJsonArray{server, QStringLiteral("teste"), QStringLiteral("errada")};
    QTest::newRow("unknown user") << QJsonArray{server, QStringLiteral("ninguem"), QStringLiteral("x")};
    QTest::newRow("disabled user") << QJsonArray{server, QStringLiteral("inativo"),
                                                 QStringLiteral("senha-i")};
    QTest::newRow("truncated open") << QJsonArray{server, QStringLiteral("teste")};
    QTest::newRow("password not a text") << QJsonArray{server, QStringLiteral("teste"), 42};
    QTest::newRow("empty user") << QJsonArray{server, QString(), QStringLiteral("x")};
}

void tst_AppServerTrust::openWithoutTheRightLoginIsRefusedAndClosed()
{
    QFETCH(QJsonArray, params);
    QVERIFY(m_server->addUser(QStringLiteral("inativo"), QStringLiteral("senha-i")));
    QCOMPARE(
        m_server->command({QStringLiteral("user"), QStringLiteral("disable"), QStringLiteral("inativo")}), 0);
    QString error;
    QVERIFY2(m_server->start(error), qPrintable(error));
    LineClient client;
    QVERIFY(client.connectTo(m_server->port()));
    const QJsonObject answer = call(client, 1, AppServerContract::OpenMethod, params);
    QCOMPARE(errorCode(answer), int(RpcCodec::LoginRefused));
    QCOMPARE(errorMessage(answer), QStringLiteral("Usuário ou senha recusados pelo servidor de aplicação."));
    QVERIFY(client.waitClosed());
    // The log names the user and the peer, never a password.
    QTRY_VERIFY(m_server->logText().contains(QStringLiteral("refuse login user=")));
    QVERIFY(!m_server->logText().contains(QStringLiteral("errada")));
    QVERIFY(!m_server->logText().contains(QStringLiteral("senha-i")));
    QCOMPARE(folders(*m_server), QStringList());
}

void tst_AppServerTrust::repeatedRefusalsFromOnePeerWaitLonger()
{
    QString error;
    QVERIFY2(m_server->start(error), qPrintable(error));
    QList<qint64> waits;
    for (int i = 0; i < 4; ++i) {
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
    QVERIFY(m_server->addUser(QStringLiteral("bia"), QStringLiteral("senha-b"), QStringLiteral("04")));
    const std::unique_ptr<LineClient> client = opened(QStringLiteral("bia"), QStringLiteral("senha-b"));
    QVERIFY(client);
    const QJsonObject again =
        call(*client, 2, AppServerContract::OpenMethod,
             {QString(AppServerContract::ServerName), m_server->user(), m_server->password()});
    QCOMPARE(errorCode(again), int(RpcCodec::InvalidRequest));
    // Still bia, who may not export company 01.
    const QJsonObject answer =
        call(*client, 3, AppServerContract::GetRegistro,
             registro(QStringLiteral("01"), QStringLiteral("01"), QStringLiteral("R")));
    QCOMPARE(answer.value(QStringLiteral("result")).toString(),
             QStringLiteral("O usuário bia não tem permissão para exportar a empresa 01."));
}

void tst_AppServerTrust::userWithoutTheCompanyGetsAClearAnswer()
{
    QString error;
    QVERIFY(m_server->addUser(QStringLiteral("bia"), QStringLiteral("senha-b"), QStringLiteral("03,04")));
    QVERIFY2(m_server->start(error), qPrintable(error));
    const std::unique_ptr<LineClient> client = opened(QStringLiteral("bia"), QStringLiteral("senha-b"));
    QVERIFY(client);
    const QJsonObject refused =
        call(*client, 1, AppServerContract::GetRegistro,
             registro(QStringLiteral("01"), QStringLiteral("01"), QStringLiteral("R")));
    QCOMPARE(refused.value(QStringLiteral("result")).toString(),
             QStringLiteral("O usuário bia não tem permissão para exportar a empresa 01."));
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
    QVERIFY(m_server->addUser(QStringLiteral("bia"), QStringLiteral("senha-b")));
    QVERIFY2(m_server->start(error), qPrintable(error));
    const std::unique_ptr<LineClient> ana = opened();
    const std::unique_ptr<LineClient> bia = opened(QStringLiteral("bia"), QStringLiteral("senha-b"));
    QVERIFY(ana && bia);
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
    QCOMPARE(anaAnswer.size(), 3);
    QCOMPARE(biaAnswer.size(), 3);
    const QString anaPath = anaAnswer.at(0).toString().section(QStringLiteral("&Path="), 1);
    const QString biaPath = biaAnswer.at(0).toString().section(QStringLiteral("&Path="), 1);
    QVERIFY(anaPath != biaPath);
    QVERIFY2(QRegularExpression(QStringLiteral("^exports/[0-9a-f]{32}/$")).match(anaPath).hasMatch(),
             qPrintable(anaPath));
    // Each path holds that user's register, described by the third element.
    const QString anaArchive =
        m_server->path(QStringLiteral("served/") + anaPath + name + QStringLiteral(".zip"));
    QVERIFY(QFile::exists(anaArchive));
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
    QVERIFY(m_server->addUser(QStringLiteral("bia"), QStringLiteral("senha-b")));
    QVERIFY2(m_server->start(error), qPrintable(error));
    const std::unique_ptr<LineClient> ana = opened();
    const std::unique_ptr<LineClient> bia = opened(QStringLiteral("bia"), QStringLiteral("senha-b"));
    QVERIFY(ana && bia);
    QCOMPARE(call(*ana, 1, AppServerContract::GetRegistro,
                  registro(QStringLiteral("01"), QStringLiteral("01"), QStringLiteral("DA01")))
                 .value(QStringLiteral("result"))
                 .toString(),
             QStringLiteral("OK"));
    const QJsonObject refused = call(*bia, 1, AppServerContract::DelArquivo, {QStringLiteral("DA01")});
    QCOMPARE(errorCode(refused), int(RpcCodec::ServerError));
    QCOMPARE(errorMessage(refused),
             QStringLiteral("O arquivo \"DA01\" não foi gerado por este usuário ou já foi apagado."));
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
    const QJsonObject refused = first->value(QStringLiteral("id")).toInt() == 2 ? *first : *second;
    const QJsonObject done = first->value(QStringLiteral("id")).toInt() == 1 ? *first : *second;
    QCOMPARE(errorMessage(refused),
             QStringLiteral("Já há uma geração em andamento nesta conexão; aguarde o fim dela."));
    QCOMPARE(done.value(QStringLiteral("result")).toString(), QStringLiteral("OK"));
    QCOMPARE(folders(*m_server).size(), 1);
}

void tst_AppServerTrust::notificationFloodRunsNoGeneration()
{
    QString error;
    QVERIFY2(m_server->start(error), qPrintable(error));
    {
        const std::unique_ptr<LineClient> flood = opened();
        QVERIFY(flood);
        const QByteArray one =
            R"({"jsonrpc":"2.0","method":"GetRegistro","params":["01","01","","2026-01-01","2026-03-31","F"]})"
            "\n";
        flood->send(one.repeated(30000));
        const std::optional<QJsonObject> answer = flood->next(10000);
        QVERIFY(answer);
        QCOMPARE(errorCode(*answer), int(RpcCodec::InvalidRequest));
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
    QCOMPARE(m_server->logText().count(QStringLiteral("done GetRegistro")), 1);
}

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
    m_server->set(QStringLiteral("Server/OpenTimeoutMs"), 800);
    m_server->set(QStringLiteral("Server/IdleTimeoutMs"), 800);
    QString error;
    QVERIFY2(m_server->start(error), qPrintable(error));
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
    m_server->set(QStringLiteral("Server/MaxClients"), 8);
    m_server->set(QStringLiteral("Server/MaxClientsPerPeer"), 2);
    QString error;
    QVERIFY2(m_server->start(error), qPrintable(error));
    LineClient first, second, third;
    QVERIFY(first.connectTo(m_server->port()) && second.connectTo(m_server->port()));
    QVERIFY(third.connectTo(m_server->port()));
    const std::optional<QJsonObject> refusal = third.next();
    QVERIFY(refusal);
    QVERIFY(errorMessage(*refusal).contains(QStringLiteral("limite de 2 conexões")));
    QVERIFY(third.waitClosed());
    QVERIFY(first.open(m_server->user(), m_server->password()));
}

void tst_AppServerTrust::hugeMethodNamesDoNotGrowTheLog()
{
    QString error;
    QVERIFY2(m_server->start(error), qPrintable(error));
    const std::unique_ptr<LineClient> client = opened();
    QVERIFY(client);
    const QString name(RpcCodec::MaxMessageBytes - 100, u'M');
    for (int i = 0; i < 20; ++i) {
        const QJsonObject answer = call(*client, i, name, {});
        QCOMPARE(errorCode(answer), int(RpcCodec::MethodNotFound));
        QVERIFY(errorMessage(answer).size() < 200); // the name is not echoed whole
    }
    QVERIFY2(QFileInfo(m_server->path(QStringLiteral("appserver.log"))).size() < qint64{20} * 1024,
             qPrintable(QString::number(QFileInfo(m_server->path(QStringLiteral("appserver.log"))).size())));
}

void tst_AppServerTrust::unreadAnswersEndTheConnection()
{
    QString error;
    QVERIFY2(m_server->start(error), qPrintable(error));
    // A client that sends requests and never reads: its socket takes in only a little.
    QTcpSocket raw;
    raw.setReadBufferSize(4096);
    raw.connectToHost(QStringLiteral("127.0.0.1"), m_server->port());
    QVERIFY(raw.waitForConnected(5000));
    raw.write(
        RpcCodec::request(0, AppServerContract::OpenMethod,
                          {QString(AppServerContract::ServerName), m_server->user(), m_server->password()}));
    QTRY_VERIFY(raw.canReadLine());
    QVERIFY(raw.readLine().contains("true"));
    const QByteArray chunk = RpcCodec::request(1, AppServerContract::GetConnectString, {}).repeated(5000);
    const auto pump = [&] {
        if (raw.state() == QAbstractSocket::ConnectedState && raw.bytesToWrite() < chunk.size())
            raw.write(chunk);
        return m_server->logText().contains(QStringLiteral("of answers unread"));
    };
    QTRY_VERIFY_WITH_TIMEOUT(pump(), 60000);
    raw.setReadBufferSize(0);
    QTRY_VERIFY_WITH_TIMEOUT((raw.readAll(), raw.state() == QAbstractSocket::UnconnectedState), 10000);
    // The server goes on serving others.
    QVERIFY(opened());
}

void tst_AppServerTrust::oldExportsExpireAtStart()
{
    const QString old = m_server->exportRoot() + QStringLiteral("/0123456789abcdef0123456789abcdef");
    const QString fresh = m_server->exportRoot() + QStringLiteral("/fedcba9876543210fedcba9876543210");
    const QString other = m_server->exportRoot() + QStringLiteral("/not-an-export");
    for (const QString &dir : {old, fresh, other})
        QVERIFY(TestFiles::write(dir + QStringLiteral("/R.zip"), {}));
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
    QTRY_VERIFY(!QFileInfo::exists(old));
    QVERIFY(QFileInfo::exists(fresh + QStringLiteral("/R.zip")));
    QVERIFY(QFileInfo::exists(other + QStringLiteral("/R.zip"))); // not one of ours
}

void tst_AppServerTrust::badSettingsStopTheStart_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("named");
    QTest::newRow("& in the FTP login")
        << QStringLiteral("Ftp/Login") << QStringLiteral("re&df") << QStringLiteral("[Ftp] Login");
    QTest::newRow("& in the FTP path")
        << QStringLiteral("Ftp/Path") << QStringLiteral("a&b/") << QStringLiteral("[Ftp] Path");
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
    QTest::newRow("FTP password file not set") << QStringLiteral("Ftp/PasswordFile") << QString()
                                               << QStringLiteral("[Ftp] PasswordFile não informado");
    QTest::newRow("FTP login not set")
        << QStringLiteral("Ftp/Login") << QString() << QStringLiteral("[Ftp] Login não informado");
    QTest::newRow("TLS without a certificate") << QStringLiteral("Server/Tls") << QStringLiteral("true")
                                               << QStringLiteral("pede CertFile e KeyFile");
    QTest::newRow("zero idle time-out") << QStringLiteral("Server/IdleTimeoutMs") << QStringLiteral("0")
                                        << QStringLiteral("seção [Server], chave IdleTimeoutMs");
}

void tst_AppServerTrust::badSettingsStopTheStart()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, named);
    QString setting = value;
    if (value == u"MISSING") {
        setting = m_server->path(QStringLiteral("nenhum.secret"));
    } else if (value == u"GROUP") {
        setting = m_server->path(QStringLiteral("aberto.secret"));
        QVERIFY(TestFiles::write(setting, "segredo\n"));
        QVERIFY(QFile::setPermissions(setting, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    } else if (key == u"Ftp/PasswordFile" && !value.isEmpty()) {
        setting = m_server->path(QStringLiteral("amp.secret"));
        QVERIFY(TestFiles::writePrivate(setting, value.toUtf8() + '\n'));
    }
    m_server->set(key, setting);
    QString error;
    QVERIFY(!m_server->start(error));
    QCOMPARE(m_server->process().exitCode(), 1);
    QVERIFY2(m_server->standardError().contains(named), qPrintable(m_server->standardError()));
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
        m_server->stop();
        QString csv;
        QCOMPARE(m_server->command({QStringLiteral("audit")}, {}, &csv), 0);
        const QStringList lines = csv.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);
        QCOMPARE(
            lines.at(0),
            QStringLiteral(
                "time,event,user,peer,company,tax,registration,first_day,last_day,file,size,sha256,outcome"));
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^[0-9T:Z-]+,login,\"intru,so\",127\\.0\\.0\\.1:\\d+,,,,,,,,,refused$"))
                     .match(lines.at(1))
                     .hasMatch(),
                 qPrintable(lines.at(1)));
        const QString size = third.section(u'&', 0, 0).section(u'=', 1);
        const QString sha = third.section(u'&', 1).section(u'=', 1);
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
    QCOMPARE(
        m_server->command({QStringLiteral("audit"), QStringLiteral("--since"), QStringLiteral("2999-01-01")},
                          {}, &later),
        0);
    QCOMPARE(later.count(u'\n'), 1); // the header only
    QCOMPARE(m_server->command({QStringLiteral("audit"), QStringLiteral("--since"), QStringLiteral("ontem")}),
             1);
}

void tst_AppServerTrust::userCommands_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("list"); // user list afterwards, without its header
    const QString base = QStringLiteral("teste,yes,all\n");
    QTest::newRow("add with companies")
        << QStringList{"user", "add", "bia", "--companies", "01,03"} << QByteArray("senha\n") << 0
        << QStringLiteral("bia,yes,01 03\n") + base;
    QTest::newRow("add an existing user")
        << QStringList{"user", "add", "teste"} << QByteArray("x\n") << 1 << base;
    QTest::newRow("add with an empty password")
        << QStringList{"user", "add", "bia"} << QByteArray("\n") << 1 << base;
    QTest::newRow("add without a password") << QStringList{"user", "add", "bia"} << QByteArray() << 1 << base;
    QTest::newRow("add a name with a blank")
        << QStringList{"user", "add", "a b"} << QByteArray("x\n") << 1 << base;
    QTest::newRow("add with a bad company list")
        << QStringList{"user", "add", "bia", "--companies", "01;03"} << QByteArray("x\n") << 1 << base;
    QTest::newRow("disable") << QStringList{"user", "disable", "teste"} << QByteArray() << 0
                             << QStringLiteral("teste,no,all\n");
    QTest::newRow("disable an unknown user")
        << QStringList{"user", "disable", "ninguem"} << QByteArray() << 1 << base;
    QTest::newRow("an unknown command")
        << QStringList{"user", "remove", "teste"} << QByteArray() << 2 << base;
}

void tst_AppServerTrust::userCommands()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(int, status);
    QFETCH(QString, list);
    QString error;
    QVERIFY2(m_server->start(error), qPrintable(error)); // adds teste
    m_server->stop();
    QCOMPARE(m_server->command(args, input), status);
    QString listed;
    QCOMPARE(m_server->command({QStringLiteral("user"), QStringLiteral("list")}, {}, &listed), 0);
    QCOMPARE(listed, QStringLiteral("user,enabled,companies\n") + list);
    QVERIFY(!listed.contains(QStringLiteral("$argon2id"))); // hashes stay in the database
    QFile users(m_server->path(QStringLiteral("users.db")));
    QCOMPARE(int(users.permissions() & (QFile::ReadGroup | QFile::ReadOther)), 0);
}

QTEST_GUILESS_MAIN(tst_AppServerTrust)
#include "tst_appserver_trust.moc"
