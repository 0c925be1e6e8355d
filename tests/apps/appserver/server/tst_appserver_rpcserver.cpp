// The server's sessions in this process, over a generator whose GetRegistro waits until the test lets
// it finish: a generation that takes minutes must not hold up other requests or other clients.
#include "AppServerContract.h"
#include "LineClient.h"
#include "RegistroMethods.h"
#include "RpcCodec.h"
#include "RpcServer.h"
#include "ServerLog.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include "PasswordHash.h"
#include "ServerStore.h"

#include <stdexcept>

#include <memory>

namespace {

// GetRegistro writes a part of its archive, then waits on a gate (or its cancellation) before it finishes
// the archive; or it fails with a fixed text.
class GatedRegistro : public RegistroMethods
{
public:
    // Runs on a worker thread while the test's thread watches: the semaphores tell each side how
    // far the other has come, and the mutex guards the request and the folder.
    QString GetRegistro(const RegistroRequest &request, const GenerationControl &control) override
    {
        {
            const QMutexLocker lock(&m_mutex);
            m_received = request;
            m_folder = control.folder;
        }
        QFile archive(control.folder + u'/' + request.nomeArquivo + QStringLiteral(".zip"));
        archive.open(QIODevice::WriteOnly);
        archive.write("PK part");
        // The archive is on disk and the request stored before m_started is released, so a test
        // that has seen m_started may look at both.
        archive.flush();
        m_started.release();
        // Thrown only after part of the archive is written, so the failure test also shows that a
        // half-made file is cleared away.
        if (m_fail)
            throw std::runtime_error("Arquivo em uso");
        // Bounded, so that a generation run on the network thread fails the test instead of hanging it.
        for (int waited = 0; waited < 5000; waited += 10) {
            // Cancellation is looked at before the gate, so it wins if both have come by the same
            // round. The callback may be unset, hence the first half of the condition.
            if (control.cancelled && control.cancelled()) {
                m_cancelled.release();
                archive.remove(); // a cancelled generation leaves no file
                return QStringLiteral("Geração cancelada.");
            }
            // The wait of up to 10 ms also paces the loop: 500 rounds make about five seconds, and
            // a cancellation is noticed within roughly one round.
            if (m_gate.tryAcquire(1, 10)) {
                archive.write(" whole");
                return QStringLiteral("OK");
            }
        }
        return QStringLiteral("gate never opened");
    }
    QString folder()
    {
        const QMutexLocker lock(&m_mutex);
        return m_folder;
    }

    // Tests read available() and do not acquire, so the count stays at the number of generations
    // that have got as far as the gate.
    QSemaphore m_started;
    // One permit lets one generation finish.
    QSemaphore m_gate;
    QSemaphore m_cancelled;
    QMutex m_mutex;
    RegistroRequest m_received;
    QString m_folder;
    // Read without the mutex, so it must be set before the request is sent.
    bool m_fail = false;
};

// The server reads these by position: imposto, empresa, inscricao, first day, last day, file name.
// The last day is a leap day, and the file name makes the archive REDF.zip.
const QJsonArray RegistroArgs{
    QStringLiteral("01"),         QStringLiteral("02"),         QString(),
    QStringLiteral("2024-01-01"), QStringLiteral("2024-02-29"), QStringLiteral("REDF")};

} // namespace

class tst_RpcServer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void getRegistroRunsOffTheNetworkThread();
    void getRegistroAnswerAfterClientLeftIsDropped();
    void leavingClientCancelsItsGenerationAndLeavesNoFile();
    void methodFailureTextReachesTheClient();

private:
    std::unique_ptr<LineClient> openedClient();

    QTemporaryDir m_dir;
    std::unique_ptr<ServerLog> m_log;
    // Made anew for each test, so no permits, counts or failure flag carry over from the one
    // before.
    std::unique_ptr<GatedRegistro> m_registro;
    std::unique_ptr<RpcServer> m_server;
};

// The generator is made before the server that is given a reference to it. The users file stays in
// m_dir, so only the first test has to create the account.
void tst_RpcServer::init()
{
    m_log = std::make_unique<ServerLog>();
    QString error;
    QVERIFY2(m_log->openFile(m_dir.filePath(QStringLiteral("log")), error), qPrintable(error));
    m_registro = std::make_unique<GatedRegistro>();
    RpcServer::Options options;
    options.ftp = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d/")};
    options.targetDir = m_dir.path();
    options.tls = false;
    options.exportRoot = m_dir.filePath(QStringLiteral("exports"));
    QVERIFY(QDir().mkpath(options.exportRoot));
    options.usersFile = m_dir.filePath(QStringLiteral("users.db"));
    if (!QFile::exists(options.usersFile)) {
        QVERIFY(PasswordHash::initialize());
        ServerStore store(options.usersFile);
        QVERIFY2(store.open(error), qPrintable(error));
        QVERIFY2(store.addUser({QStringLiteral("ana"), PasswordHash::hash("senha"), true, {}}, error),
                 qPrintable(error));
    }
    m_server = std::make_unique<RpcServer>(options, *m_registro);
    QVERIFY2(m_server->listen(error), qPrintable(error));
}

void tst_RpcServer::cleanup()
{
    // Far more permits than any test starts generations. They are released before the server is
    // destroyed, so that a worker still at the gate ends at once and does not sit out its five
    // seconds; the generator goes only after the server that uses it.
    m_registro->m_gate.release(100); // never leave a worker waiting
    m_server.reset();
    m_registro.reset();
    m_log.reset();
}

// Returns null if connecting or logging in fails. The caller checks it, because QVERIFY returns
// without a value and cannot be used here.
std::unique_ptr<LineClient> tst_RpcServer::openedClient()
{
    auto client = std::make_unique<LineClient>();
    if (!client->connectTo(m_server->port()) || !client->open(QStringLiteral("ana"), QStringLiteral("senha")))
        return nullptr;
    return client;
}

void tst_RpcServer::getRegistroRunsOffTheNetworkThread()
{
    const std::unique_ptr<LineClient> first = openedClient();
    const std::unique_ptr<LineClient> second = openedClient();
    QVERIFY(first && second);
    first->call(1, AppServerContract::GetRegistro, RegistroArgs);
    // Wait until the generation is really at the gate; otherwise the next requests might be
    // answered before it began, and would prove nothing.
    QTRY_COMPARE(m_registro->m_started.available(), 1);

    // Served while the generation runs: another client, and the same client's next request.
    second->call(1, AppServerContract::GetConnectString, {});
    const std::optional<QJsonObject> other = second->next();
    QVERIFY(other && other->value(QStringLiteral("result")).isArray());
    first->call(2, AppServerContract::GetConnectString, {});
    const std::optional<QJsonObject> same = first->next();
    QVERIFY(same);
    // The later request is answered first: replies come as they are ready, and the client tells
    // them apart by id.
    QCOMPARE(same->value(QStringLiteral("id")).toInt(), 2);

    // Only now may the generation finish, so its answer, id 1, comes after id 2.
    m_registro->m_gate.release();
    const std::optional<QJsonObject> done = first->next();
    QVERIFY(done);
    QCOMPARE(done->value(QStringLiteral("id")).toInt(), 1);
    QCOMPARE(done->value(QStringLiteral("result")).toString(), QStringLiteral("OK"));

    // The worker wrote these fields under the same mutex. The dates went out as text and must
    // arrive as QDate values.
    const QMutexLocker lock(&m_registro->m_mutex);
    QCOMPARE(m_registro->m_received.imposto, QStringLiteral("01"));
    QCOMPARE(m_registro->m_received.empresa, QStringLiteral("02"));
    QCOMPARE(m_registro->m_received.inscricao, QString());
    QCOMPARE(m_registro->m_received.primeiroDia, QDate(2024, 1, 1));
    QCOMPARE(m_registro->m_received.ultimoDia, QDate(2024, 2, 29));
    QCOMPARE(m_registro->m_received.nomeArquivo, QStringLiteral("REDF"));
}

void tst_RpcServer::getRegistroAnswerAfterClientLeftIsDropped()
{
    {
        const std::unique_ptr<LineClient> leaving = openedClient();
        QVERIFY(leaving);
        leaving->call(1, AppServerContract::GetRegistro, RegistroArgs);
        QTRY_COMPARE(m_registro->m_started.available(), 1);
    }
    // The session must be gone before the gate opens, or the answer could still find its client.
    // The worker may end by cancellation instead of by the gate; in both cases nobody is left to
    // take its result.
    QTRY_COMPARE(m_server->sessionCount(), 0);
    m_registro->m_gate.release();
    // The finished generation finds no session; the server goes on serving.
    const std::unique_ptr<LineClient> next = openedClient();
    QVERIFY(next);
    next->call(2, AppServerContract::GetConnectString, {});
    // Any answer will do: it shows that the late result did not bring the server down.
    QVERIFY(next->next());
}

void tst_RpcServer::leavingClientCancelsItsGenerationAndLeavesNoFile()
{
    {
        const std::unique_ptr<LineClient> leaving = openedClient();
        QVERIFY(leaving);
        leaving->call(1, AppServerContract::GetRegistro, RegistroArgs);
        QTRY_COMPARE(m_registro->m_started.available(), 1);
        // Shows that the archive was there, so that its absence later means it was removed and not
        // that it was never written.
        QVERIFY(QFile::exists(m_registro->folder() + QStringLiteral("/REDF.zip")));
    }
    // The gate is never opened in this test, so the generation can reach this count only through
    // its cancellation callback.
    QTRY_COMPARE(m_registro->m_cancelled.available(), 1);
    // The generator removes just its archive; the folder is left to the server, which can clear it
    // only after GetRegistro has returned. That may be later than m_cancelled, so it is polled.
    QTRY_VERIFY(!QFileInfo::exists(m_registro->folder()));
}

void tst_RpcServer::methodFailureTextReachesTheClient()
{
    m_registro->m_fail = true;
    const std::unique_ptr<LineClient> client = openedClient();
    QVERIFY(client);
    client->call(3, AppServerContract::GetRegistro, RegistroArgs);
    const std::optional<QJsonObject> answer = client->next();
    QVERIFY(answer);
    const QJsonObject error = answer->value(QStringLiteral("error")).toObject();
    QCOMPARE(error.value(QStringLiteral("code")).toInt(), int(RpcCodec::ServerError));
    // The server's own prefix followed by the text of the exception thrown in GetRegistro.
    QCOMPARE(error.value(QStringLiteral("message")).toString(),
             QStringLiteral("Falha ao gerar o registro: Arquivo em uso"));
    // Here the generator left its partial archive behind, so the server must remove the folder
    // with the file in it. The answer may arrive before that is done, hence the polling.
    QTRY_VERIFY(!QFileInfo::exists(m_registro->folder())); // a failed generation leaves nothing
}

QTEST_GUILESS_MAIN(tst_RpcServer)
#include "tst_appserver_rpcserver.moc"
