// The application server program on loopback: handshake, methods, protocol errors, limits, log.
#include "AppServerContract.h"
#include "AppServerProcess.h"
#include "LineClient.h"
#include "RpcCodec.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>

#include <memory>

namespace {

int errorCode(const QJsonObject &answer)
{
    return answer.value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toInt();
}

QString errorMessage(const QJsonObject &answer)
{
    return answer.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString();
}

QByteArray nested(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

} // namespace

class tst_AppServer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void openNamesTheServerObject_data();
    void openNamesTheServerObject();
    void callBeforeOpenIsRefusedAndConnectionKept();
    void getConnectStringAnswersFromSettingsAndLogKeepsSecret();
    void registerWarningsGoToTheLogFile();
    void delArquivoLeavesFilesItDidNotGenerate();
    void delArquivoRefusesNamesOutsideTheFolder();
    void badRequestsAreAnsweredAndConnectionKept_data();
    void badRequestsAreAnsweredAndConnectionKept();
    void oversizedLineIsAnsweredThenClosed();
    void twoClientsAreServedAtOnce();
    void clientsOverMaxClientsAreRefused();
    void passwordFileOpenToOthersStopsStart_data();
    void passwordFileOpenToOthersStopsStart();

private:
    std::unique_ptr<LineClient> openedClient();

    std::unique_ptr<AppServerProcess> m_server;
};

void tst_AppServer::init()
{
    m_server = std::make_unique<AppServerProcess>();
}

void tst_AppServer::cleanup()
{
    m_server.reset();
}

std::unique_ptr<LineClient> tst_AppServer::openedClient()
{
    auto client = std::make_unique<LineClient>();
    if (!client->connectTo(m_server->port()) || !client->open(m_server->user(), m_server->password()))
        return nullptr;
    return client;
}

void tst_AppServer::openNamesTheServerObject_data()
{
    QTest::addColumn<QJsonArray>("params");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("the server name and the login")
        << QJsonArray{QString(AppServerContract::ServerName), QStringLiteral("teste"),
                      QStringLiteral("PASSWORD")}
        << true;
    QTest::newRow("another name") << QJsonArray{QStringLiteral("Dcl47213.rdmOutro")} << false;
    QTest::newRow("name in other case") << QJsonArray{QStringLiteral("dcl47213.RDMREDF")} << false;
    QTest::newRow("no name") << QJsonArray{} << false;
    QTest::newRow("name not a text") << QJsonArray{47213} << false;
}

void tst_AppServer::openNamesTheServerObject()
{
    QFETCH(QJsonArray, params);
    QFETCH(bool, accepted);
    QString error;
    QVERIFY2(m_server->start(error), qPrintable(error));
    if (params.size() == 3)
        params[2] = m_server->password();
    LineClient client;
    QVERIFY(client.connectTo(m_server->port()));
    client.call(7, AppServerContract::OpenMethod, params);
    const std::optional<QJsonObject> answer = client.next();
    QVERIFY(answer);
    QCOMPARE(answer->value(QStringLiteral("id")).toInt(), 7);
    if (accepted) {
        QCOMPARE(answer->value(QStringLiteral("result")), QJsonValue(true));
        QVERIFY(!client.waitClosed(300));
    } else {
        QCOMPARE(errorCode(*answer), int(RpcCodec::InvalidParams));
        QVERIFY(errorMessage(*answer).startsWith(QStringLiteral("Servidor desconhecido")));
        QVERIFY(client.waitClosed());
    }
}

void tst_AppServer::callBeforeOpenIsRefusedAndConnectionKept()
{
    QString error;
    QVERIFY2(m_server->start(error), qPrintable(error));
    LineClient client;
    QVERIFY(client.connectTo(m_server->port()));
    client.call(1, AppServerContract::GetConnectString, {});
    const std::optional<QJsonObject> refused = client.next();
    QVERIFY(refused);
    QCOMPARE(errorCode(*refused), int(RpcCodec::InvalidRequest));
    QVERIFY(!refused->contains(QStringLiteral("result")));
    QVERIFY(client.open(m_server->user(), m_server->password()));
    client.call(2, AppServerContract::GetConnectString, {});
    const std::optional<QJsonObject> answer = client.next();
    QVERIFY(answer && answer->value(QStringLiteral("result")).isArray());
}

void tst_AppServer::getConnectStringAnswersFromSettingsAndLogKeepsSecret()
{
    QString error;
    m_server->set(QStringLiteral("Ftp/Address"), QStringLiteral("ftp.exemplo:2121"));
    m_server->set(QStringLiteral("Ftp/Login"), QStringLiteral("usuario"));
    m_server->set(QStringLiteral("Ftp/Path"), QStringLiteral("saida/"));
    QVERIFY2(m_server->start(error), qPrintable(error));
    {
        const std::unique_ptr<LineClient> client = openedClient();
        QVERIFY(client);
        client->call(3, AppServerContract::GetConnectString, {});
        const std::optional<QJsonObject> answer = client->next();
        QVERIFY(answer);
        const QString connectString = QStringLiteral("Address=ftp.exemplo:2121&Login=usuario&Password=") +
                                      m_server->ftpPassword() + QStringLiteral("&Path=saida/");
        const QJsonArray expected{connectString, m_server->targetDir()};
        QCOMPARE(answer->value(QStringLiteral("result")).toArray(), expected);
    }
    QTRY_VERIFY(m_server->logText().contains(QStringLiteral(" disconnect 127.0.0.1:")));
    const QString log = m_server->logText();
    QVERIFY(log.contains(QStringLiteral(" connect 127.0.0.1:")));
    QVERIFY(log.contains(QStringLiteral(" call GetConnectString [] ")));
    QVERIFY(log.contains(QStringLiteral(" call rpc.open [\"Dcl47213.rdmRedf\"] ")));
    QVERIFY(!log.contains(m_server->ftpPassword()));
    for (const QString &line : log.split(u'\n', Qt::SkipEmptyParts))
        QVERIFY2(QDateTime::fromString(line.section(u' ', 0, 0), Qt::ISODate).isValid(), qPrintable(line));
}

void tst_AppServer::registerWarningsGoToTheLogFile()
{
    QString error;
    QVERIFY2(m_server->start(error), qPrintable(error));
    // Gone after the start, which refuses a missing database: the generation then fails in the register.
    QVERIFY(QFile::remove(m_server->path(QStringLiteral("empresa.db"))));
    const std::unique_ptr<LineClient> client = openedClient();
    QVERIFY(client);
    client->call(6, AppServerContract::GetRegistro,
                 QJsonArray{"01", "02", "", "2024-01-01", "2024-01-31", "REDF01"});
    std::optional<QJsonObject> answer;
    do
        answer = client->next(30000);
    while (answer && !answer->contains(QStringLiteral("id")));
    QVERIFY(answer);
    QTRY_VERIFY2(m_server->logText().contains(QStringLiteral(" warning redf.register: database:")),
                 qPrintable(m_server->logText()));
    // The server's own events stay bare beside them: "TIME connect PEER".
    const QRegularExpression connectLine(QStringLiteral(R"(^\S+ connect 127\.0\.0\.1:\d+$)"),
                                         QRegularExpression::MultilineOption);
    QVERIFY2(m_server->logText().contains(connectLine), qPrintable(m_server->logText()));
    QVERIFY(m_server->logText().contains(QStringLiteral(" done GetRegistro ")));
    const QString standardError = QString::fromUtf8(m_server->process().readAllStandardError());
    QVERIFY2(standardError.isEmpty(), qPrintable(standardError));
}

void tst_AppServer::delArquivoLeavesFilesItDidNotGenerate()
{
    QString error;
    QVERIFY2(m_server->start(error), qPrintable(error));
    const QString archive = m_server->exportRoot() + QStringLiteral("/REDF01.zip");
    QFile file(archive);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const std::unique_ptr<LineClient> client = openedClient();
    QVERIFY(client);
    client->call(4, AppServerContract::DelArquivo, {QStringLiteral("REDF01")});
    const std::optional<QJsonObject> answer = client->next();
    QVERIFY(answer);
    QCOMPARE(errorCode(*answer), int(RpcCodec::ServerError));
    QCOMPARE(errorMessage(*answer),
             QStringLiteral("O arquivo \"REDF01\" não foi gerado por este usuário ou já foi apagado."));
    QVERIFY(QFile::exists(archive));
    QVERIFY(m_server->logText().contains(QStringLiteral("call DelArquivo [\"REDF01\"]")));
}

void tst_AppServer::delArquivoRefusesNamesOutsideTheFolder()
{
    QString error;
    QVERIFY2(m_server->start(error), qPrintable(error));
    const QString outside = m_server->path(QStringLiteral("served/fora.zip"));
    QFile file(outside);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const std::unique_ptr<LineClient> client = openedClient();
    QVERIFY(client);
    client->call(5, AppServerContract::DelArquivo, {QStringLiteral("../fora")});
    const std::optional<QJsonObject> answer = client->next();
    QVERIFY(answer);
    QCOMPARE(errorCode(*answer), int(RpcCodec::ServerError));
    QVERIFY(!errorMessage(*answer).isEmpty());
    QVERIFY(QFile::exists(outside));
}

void tst_AppServer::badRequestsAreAnsweredAndConnectionKept_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("code");
    QTest::addColumn<QJsonValue>("id");
    QTest::addColumn<QString>("message");
    const auto call = [](const QByteArray &method, const QByteArray &params) -> QByteArray {
        return R"({"jsonrpc":"2.0","id":9,"method":")" + method + R"(","params":)" + params + "}\n";
    };
    const QJsonValue none(QJsonValue::Null);
    QTest::newRow("malformed JSON") << QByteArray("{\"jsonrpc\":\"2.0\",\n") << int(RpcCodec::ParseError)
                                    << none << QString();
    QTest::newRow("bytes that are not text")
        << QByteArray("\xff\xfe\x00\x01\n", 5) << int(RpcCodec::ParseError) << none << QString();
    QTest::newRow("not an object") << QByteArray("[1,2]\n") << int(RpcCodec::InvalidRequest) << none
                                   << QString();
    QTest::newRow("batch") << QByteArray(R"([{"jsonrpc":"2.0","id":1,"method":"GetConnectString"}])"
                                         "\n")
                           << int(RpcCodec::InvalidRequest) << none << QString();
    QTest::newRow("no version") << QByteArray(R"({"id":9,"method":"GetConnectString"})"
                                              "\n")
                                << int(RpcCodec::InvalidRequest) << QJsonValue(9) << QString();
    QTest::newRow("method not a text") << QByteArray(R"({"jsonrpc":"2.0","id":9,"method":5})"
                                                     "\n")
                                       << int(RpcCodec::InvalidRequest) << QJsonValue(9) << QString();
    QTest::newRow("named params") << call("DelArquivo", R"({"nome":"A"})") << int(RpcCodec::InvalidParams)
                                  << QJsonValue(9) << QString();
    QTest::newRow("unknown method") << call("GetNada", "[]") << int(RpcCodec::MethodNotFound) << QJsonValue(9)
                                    << QStringLiteral("Método desconhecido: GetNada.");
    QTest::newRow("nested deeper than the limit") << call("DelArquivo", nested(RpcCodec::MaxDepth))
                                                  << int(RpcCodec::InvalidRequest) << none << QString();
    QTest::newRow("nested deeper than the parser takes")
        << call("DelArquivo", nested(2000)) << int(RpcCodec::InvalidRequest) << none << QString();
    QTest::newRow("GetRegistro with five params")
        << call("GetRegistro", R"(["01","02","","2024-01-01","2024-01-31"])") << int(RpcCodec::InvalidParams)
        << QJsonValue(9) << QStringLiteral("GetRegistro espera 6 parâmetro(s), recebeu 5.");
    QTest::newRow("GetRegistro with a code as number")
        << call("GetRegistro", R"([1,"02","","2024-01-01","2024-01-31","A"])") << int(RpcCodec::InvalidParams)
        << QJsonValue(9)
        << QStringLiteral("Parâmetro 1 (código do imposto) de GetRegistro inválido: esperado um texto.");
    QTest::newRow("GetRegistro with month 13")
        << call("GetRegistro", R"(["01","02","","2024-13-01","2024-01-31","A"])")
        << int(RpcCodec::InvalidParams) << QJsonValue(9)
        << QStringLiteral(
               "Parâmetro 4 (primeiro dia) de GetRegistro inválido: esperado uma data AAAA-MM-DD.");
    QTest::newRow("GetRegistro with 30 February")
        << call("GetRegistro", R"(["01","02","","2024-01-01","2024-02-30","A"])")
        << int(RpcCodec::InvalidParams) << QJsonValue(9)
        << QStringLiteral("Parâmetro 5 (último dia) de GetRegistro inválido: esperado uma data AAAA-MM-DD.");
    QTest::newRow("GetRegistro with a date and time")
        << call("GetRegistro", R"(["01","02","","2024-01-01T00:00:00","2024-01-31","A"])")
        << int(RpcCodec::InvalidParams) << QJsonValue(9) << QString();
    QTest::newRow("GetConnectString with a param")
        << call("GetConnectString", R"(["x"])") << int(RpcCodec::InvalidParams) << QJsonValue(9) << QString();
    QTest::newRow("DelArquivo without name")
        << call("DelArquivo", "[]") << int(RpcCodec::InvalidParams) << QJsonValue(9) << QString();
}

void tst_AppServer::badRequestsAreAnsweredAndConnectionKept()
{
    QFETCH(QByteArray, line);
    QFETCH(int, code);
    QFETCH(QJsonValue, id);
    QFETCH(QString, message);
    QString error;
    QVERIFY2(m_server->start(error), qPrintable(error));
    const std::unique_ptr<LineClient> client = openedClient();
    QVERIFY(client);
    client->send(line);
    const std::optional<QJsonObject> answer = client->next();
    QVERIFY(answer);
    QCOMPARE(errorCode(*answer), code);
    QCOMPARE(answer->value(QStringLiteral("id")), id);
    if (!message.isEmpty())
        QCOMPARE(errorMessage(*answer), message);
    client->call(10, AppServerContract::GetConnectString, {});
    const std::optional<QJsonObject> after = client->next();
    QVERIFY(after);
    QCOMPARE(after->value(QStringLiteral("id")).toInt(), 10);
    QVERIFY(after->value(QStringLiteral("result")).isArray());
}

void tst_AppServer::oversizedLineIsAnsweredThenClosed()
{
    QString error;
    QVERIFY2(m_server->start(error), qPrintable(error));
    const std::unique_ptr<LineClient> client = openedClient();
    QVERIFY(client);
    client->send(R"({"jsonrpc":"2.0","id":1,"method":"DelArquivo","params":[")" +
                 QByteArray(RpcCodec::MaxMessageBytes, 'x'));
    const std::optional<QJsonObject> answer = client->next(10000);
    QVERIFY(answer);
    QCOMPARE(errorCode(*answer), int(RpcCodec::InvalidRequest));
    QVERIFY(client->waitClosed());
    const std::unique_ptr<LineClient> next = openedClient();
    QVERIFY2(next, "the server takes new clients after closing an oversized one");
}

void tst_AppServer::twoClientsAreServedAtOnce()
{
    QString error;
    QVERIFY2(m_server->start(error), qPrintable(error));
    const std::unique_ptr<LineClient> first = openedClient();
    const std::unique_ptr<LineClient> second = openedClient();
    QVERIFY(first && second);
    first->call(1, AppServerContract::DelArquivo, {QStringLiteral("A")});
    second->call(1, AppServerContract::GetConnectString, {});
    first->call(2, AppServerContract::GetConnectString, {});
    const std::optional<QJsonObject> secondAnswer = second->next();
    const std::optional<QJsonObject> firstAnswer1 = first->next();
    const std::optional<QJsonObject> firstAnswer2 = first->next();
    QVERIFY(secondAnswer && firstAnswer1 && firstAnswer2);
    QVERIFY(secondAnswer->value(QStringLiteral("result")).isArray());
    QCOMPARE(firstAnswer1->value(QStringLiteral("id")).toInt(), 1);
    QVERIFY(firstAnswer1->contains(QStringLiteral("error"))); // nothing of that name was generated
    QCOMPARE(firstAnswer2->value(QStringLiteral("id")).toInt(), 2);
    QVERIFY(firstAnswer2->value(QStringLiteral("result")).isArray());
}

void tst_AppServer::clientsOverMaxClientsAreRefused()
{
    m_server->set(QStringLiteral("Server/MaxClients"), 1);
    QString error;
    QVERIFY2(m_server->start(error), qPrintable(error));
    const std::unique_ptr<LineClient> first = openedClient();
    QVERIFY(first);
    LineClient second;
    QVERIFY(second.connectTo(m_server->port()));
    const std::optional<QJsonObject> refusal = second.next();
    QVERIFY(refusal);
    QCOMPARE(errorCode(*refusal), int(RpcCodec::ServerError));
    QVERIFY(errorMessage(*refusal).contains(QStringLiteral("limite de 1 conex")));
    QVERIFY(second.waitClosed());
    first->call(2, AppServerContract::GetConnectString, {});
    QVERIFY(first->next());
}

void tst_AppServer::passwordFileOpenToOthersStopsStart_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("permissions");
    const int owner = QFile::ReadOwner | QFile::WriteOwner;
    QTest::newRow("ftp password readable by all")
        << QStringLiteral("Ftp/PasswordFile") << (owner | QFile::ReadGroup | QFile::ReadOther);
    QTest::newRow("ftp password readable by group")
        << QStringLiteral("Ftp/PasswordFile") << (owner | QFile::ReadGroup);
    QTest::newRow("database password writable by others")
        << QStringLiteral("Database/PasswordFile") << (owner | QFile::WriteOther);
}

void tst_AppServer::passwordFileOpenToOthersStopsStart()
{
    QFETCH(QString, key);
    QFETCH(int, permissions);
    const QString secret = m_server->path(QStringLiteral("open.secret"));
    QFile file(secret);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("segredo\n");
    file.close();
    QVERIFY(file.setPermissions(QFile::Permissions(permissions)));
    m_server->set(key, secret);
    QString error;
    QVERIFY(!m_server->start(error));
    QCOMPARE(m_server->process().exitCode(), 1);
    QVERIFY2(m_server->standardError().contains(secret), qPrintable(m_server->standardError()));
    QVERIFY(m_server->standardError().contains(QStringLiteral("chmod 600")));
    QVERIFY(!m_server->standardError().contains(QStringLiteral("segredo")));
}

QTEST_GUILESS_MAIN(tst_AppServer)
#include "tst_appserver_methods.moc"
