// The export command's dialogue with the application server: what it sends and what it does with each
// answer.
#include "FakeAppServer.h"
#include "ScopedHook.h"
#include "ScreenFixture.h"
#include "ShowAvi.h"
#include "TMessages.h"
#include "TNetConnection.h"
#include "TfrmRedf.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QTest>

#include <optional>

// Drives the export button of a real screen against a fake application server and checks the calls
// the server received, the one message the user sees and the balance of the wait displays. Before
// each test init() starts the server, opens a connected screen on it and hooks the wait display;
// cleanup() takes them down in reverse. A test sets the server's canned answers first, then fills
// the fields with fillValid() and clicks sbtImportExport. The fake records method names and
// GetRegistro arguments, so a test can also show that a step was not reached.
class tst_ScreenExport : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void answers_data();
    void answers();
    void argumentsAsTheFieldsHoldThem_data();
    void argumentsAsTheFieldsHoldThem();
    void unconnectedScreenFailsWithAClearError();
    void shortConnectAnswerEndsTheExport();
    void namesTheServerWouldRefuseStopAtExport_data();
    void namesTheServerWouldRefuseStopAtExport();
    void answersOfTheWrongKindNameTheMethod_data();
    void answersOfTheWrongKindNameTheMethod();

private:
    // The fields of a valid export (the messages of the way there forgotten); an error text, empty when
    // filled.
    [[nodiscard]] QString fillValid(const QString &first = QStringLiteral("01/2026"),
                                    const QString &last = QStringLiteral("03/2026"));
    std::unique_ptr<FakeAppServer> server;
    std::unique_ptr<ScreenFixture> f;
    TfrmRedf *s = nullptr;
    int waitsShown = 0;
    int waitsHidden = 0;
    // Optional so that cleanup() can remove the hook at a chosen moment. Its callback writes to
    // the counters above through this object.
    std::optional<ScopedHook<ShowAviObserver::Observer>> waits;
};

// The order matters: the server must listen before its port goes to the fixture, and the screen
// connects while it opens. The hook comes last, so waits shown during opening are not counted.
void tst_ScreenExport::init()
{
    server = std::make_unique<FakeAppServer>();
    QVERIFY(server->listen());
    f = std::make_unique<ScreenFixture>();
    QCOMPARE(f->setUp(QStringLiteral("QSQLITE"), server->port()), QString());
    s = f->open();
    QVERIFY(s && s->netRedf->Connected());
    waitsShown = waitsHidden = 0;
    // A null caption announces that the wait display was hidden; any other caption, even an empty
    // one, counts as shown.
    waits.emplace(&ShowAviObserver::set,
                  [this](const QString &caption) { ++(caption.isNull() ? waitsHidden : waitsShown); });
}

// The hook goes first, so closing the screen no longer reaches the counters. The server goes last,
// so the screen still has its peer while it closes.
void tst_ScreenExport::cleanup()
{
    waits.reset();
    f.reset();
    server.reset();
}

// Plays the steps a user would take, with a tab after each code so that the field is left before
// the next one is filled. Callers compare the result with an empty string, which makes a failed
// step stop the test at once. The defaults span January to March 2026.
QString tst_ScreenExport::fillValid(const QString &first, const QString &last)
{
    QString error =
        f->run({"type medCdImposto 03", "tab", "type medCdEmpresa 01", "tab", "set depMesInicial " + first,
                "set depMesFinal " + last, "type edtNmArquivo REDF.TXT"});
    f->messages.clear();
    return error;
}

void tst_ScreenExport::answers_data()
{
    QTest::addColumn<QJsonValue>("answer");
    QTest::addColumn<QString>("error");  // a JSON-RPC error in place of the answer
    QTest::addColumn<QString>("shown");  // the error the user sees
    QTest::addColumn<bool>("retrieval"); // whether the export went on to GetConnectString
    const auto row = [](const char *tag, const QJsonValue &answer, const QString &error, const QString &shown,
                        bool retrieval) { QTest::newRow(tag) << answer << error << shown << retrieval; };
    row("PARAM", QStringLiteral("PARAM"), {},
        "Parâmetros para geração do arquivo magnético devem ser informados.", false);
    row("any other text, verbatim", QStringLiteral("Empresa bloqueada pelo fisco."), {},
        "Empresa bloqueada pelo fisco.", false);
    // Only the exact texts OK and PARAM have a meaning. This row and the next two differ from them
    // by case or by one blank, and so are shown to the user as error texts.
    row("ok in small letters", QStringLiteral("ok"), {}, "ok", false);
    row("OK with a trailing blank", QStringLiteral("OK "), {}, "OK ", false);
    row("param in small letters", QStringLiteral("param"), {}, "param", false);
    // An empty text is no success either: one error message appears, with nothing in it.
    row("empty answer", QStringLiteral(""), {}, "", false);
    row("failed call shows its own text", QJsonValue(), "Falha ao gerar o registro: disco cheio.",
        "Falha ao gerar o registro: disco cheio.", false);
    // OK: the target directory "/nonexistent-redf-dir" does not exist.
    row("OK goes on to the retrieval", QStringLiteral("OK"), {}, "Diretório inválido para baixar arquivo.",
        true);
}

void tst_ScreenExport::answers()
{
    QFETCH(QJsonValue, answer);
    QFETCH(QString, error);
    QFETCH(QString, shown);
    QFETCH(bool, retrieval);
    server->registroAnswer = answer;
    server->registroError = error;
    // The retrieval is meant to stop at the missing directory. The address is well formed, yet the
    // expected message concerns the directory, so no FTP server is needed for the OK row.
    server->connectAnswer =
        QJsonArray{QStringLiteral("Address=127.0.0.1:1"), QStringLiteral("/nonexistent-redf-dir")};
    QCOMPARE(fillValid(), QString());
    QCOMPARE(f->step(QStringLiteral("click sbtImportExport")), QString());

    QCOMPARE(f->messages.size(), 1);
    QCOMPARE(f->messages.first().first, TMsgDlgType::mtError);
    QCOMPARE(f->messages.first().second, shown);
    QCOMPARE(server->methods.contains(QStringLiteral("GetConnectString")), retrieval);
    // DelArquivo must not be called in any row, since none of them gets as far as fetching a file.
    QVERIFY(!server->methods.contains(QStringLiteral("DelArquivo")));
    // GetRegistro shows one wait and going on to GetConnectString a second. The PARAM row
    // therefore counts 1 and the OK row 2.
    QCOMPARE(waitsShown, retrieval ? 2 : 1);
    // Every wait shown must have been hidden again, on the error paths too, or the display would
    // stay over the screen.
    QCOMPARE(waitsHidden, waitsShown);
    QVERIFY(!ShowAviActive());
}

void tst_ScreenExport::argumentsAsTheFieldsHoldThem_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("firstDay");
    QTest::addColumn<QString>("lastDay");
    QTest::newRow("a quarter") << "01/2026"
                               << "03/2026"
                               << "2026-01-01"
                               << "2026-03-31";
    // The last day comes from the calendar: 2024 is a leap year, so 02/2024 must end on the 29th,
    // while the next row expects 2026-02-28.
    QTest::newRow("February of a leap year") << "02/2024"
                                             << "02/2024"
                                             << "2024-02-01"
                                             << "2024-02-29";
    QTest::newRow("February of a common year") << "11/2025"
                                               << "02/2026"
                                               << "2025-11-01"
                                               << "2026-02-28";
    // The month after December lies in the next year; the last day must still come out as
    // 2025-12-31.
    QTest::newRow("December") << "12/2025"
                              << "12/2025"
                              << "2025-12-01"
                              << "2025-12-31";
}

void tst_ScreenExport::argumentsAsTheFieldsHoldThem()
{
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QString, firstDay);
    QFETCH(QString, lastDay);
    server->registroAnswer = QStringLiteral("PARAM"); // stop after the call
    // A registration typed under a state tax stays in the field, disabled, when the tax changes to one
    // without registration: it still travels.
    QCOMPARE(f->run({"type medCdImposto 01", "tab", "type medCdEmpresa 1", "tab", "type edtNrInscricao 111",
                     "tab", "type medCdImposto 03", "tab", "set depMesInicial " + first,
                     "set depMesFinal " + last, "type edtNmArquivo REDF.TXT"}),
             QString());
    QVERIFY(!s->edtNrInscricao->isEnabled());
    f->messages.clear();
    QCOMPARE(f->step(QStringLiteral("click sbtImportExport")), QString());
    // Exactly one call is expected. A repeated call would make the server generate the register
    // twice.
    QCOMPARE(server->registroCalls.size(), 1);
    const QJsonArray params = server->registroCalls.first();
    // The whole list is compared, so order and count of the arguments are fixed as well. The
    // company was typed as "1" and travels as "01"; the months travel as ISO dates, 01/2026 as
    // 2026-01-01 and 03/2026 as 2026-03-31.
    QCOMPARE(params, (QJsonArray{"03", "01", "111", firstDay, lastDay, "REDF.TXT"}));
}

// Replaces the connected screen from init() with one that found no server. The old screen is
// closed before the server goes, and the settings are rewritten before the new one opens, because
// the connection is tried during opening.
void tst_ScreenExport::unconnectedScreenFailsWithAClearError()
{
    f->closeScreen();
    server.reset(); // nothing listens any more
    f->writeSettings(0);
    s = f->open();
    QVERIFY(s && !s->netRedf->Connected());
    // Filling still succeeds here, which shows that the code fields and dates do not depend on the
    // application server. Only the click needs it.
    QCOMPARE(fillValid(), QString());
    QCOMPARE(f->step(QStringLiteral("click sbtImportExport")), QString());
    QCOMPARE(f->messages.size(), 1);
    // The reason under the first line: the desk's user sees why, not only that.
    QCOMPARE(f->messages.first().second.section(u'\n', 0, 0),
             QStringLiteral("Sem conexão com o servidor de aplicação."));
    QVERIFY2(f->messages.first().second.section(u'\n', 1).contains(QStringLiteral("recusou a conexão")),
             qPrintable(f->messages.first().second));
    // Only the balance is checked: the test leaves open whether a wait appears at all when there
    // is no connection.
    QCOMPARE(waitsHidden, waitsShown);
}

// A list with the address but no directory must be refused as a whole. GetRegistro keeps the fake
// server's default answer, which lets the export go on; the two waits counted below confirm that
// GetConnectString was reached.
void tst_ScreenExport::shortConnectAnswerEndsTheExport()
{
    server->connectAnswer = QJsonArray{QStringLiteral("Address=127.0.0.1:1")};
    QCOMPARE(fillValid(), QString());
    QCOMPARE(f->step(QStringLiteral("click sbtImportExport")), QString());
    QCOMPARE(f->messages.size(), 1);
    QVERIFY2(f->messages.first().second.startsWith(QStringLiteral("Resposta inválida do servidor")),
             qPrintable(f->messages.first().second));
    QVERIFY(!server->methods.contains(QStringLiteral("DelArquivo")));
    QCOMPARE(waitsShown, 2);
    QCOMPARE(waitsHidden, 2);
}

void tst_ScreenExport::namesTheServerWouldRefuseStopAtExport_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("colon typed") << "type edtNmArquivo a:b";
    QTest::newRow("device name typed") << "type edtNmArquivo CON";
    QTest::newRow("device name with an extension") << "type edtNmArquivo nul.txt";
    QTest::newRow("the server's temporary name") << "type edtNmArquivo .redf-AAAAAA";
    QTest::newRow("refused character pasted") << "paste edtNmArquivo a/b";
}

// The name is replaced after a valid fill, so it is the only thing wrong with the form and the
// message can have no other cause.
void tst_ScreenExport::namesTheServerWouldRefuseStopAtExport()
{
    QFETCH(QString, step);
    QCOMPARE(fillValid(), QString());
    QCOMPARE(f->run({step}), QString());
    // Whatever appeared while the name was typed or pasted is dropped, so that the count below
    // belongs to the click alone.
    f->messages.clear();
    QCOMPARE(f->step(QStringLiteral("click sbtImportExport")), QString());

    QCOMPARE(f->messages.size(), 1);
    QCOMPARE(f->messages.first().second, s->msgPadrao->Msg(QStringLiteral("Chr_Inv")));
    // The name is checked before the first call. A refused name costs no register generation on
    // the server.
    QVERIFY(!server->methods.contains(QStringLiteral("GetRegistro")));
    // The focus must land on the file name, so the user can correct it straight away.
    QCOMPARE(f->focusedName(), QStringLiteral("edtNmArquivo"));
}

void tst_ScreenExport::answersOfTheWrongKindNameTheMethod_data()
{
    QTest::addColumn<QJsonValue>("registro");
    QTest::addColumn<QJsonValue>("connect");
    QTest::addColumn<QString>("shown");
    const QString registro =
        QStringLiteral("Resposta inválida do servidor de aplicação a GetRegistro: um texto era esperado.");
    const QString connect = QStringLiteral("Resposta inválida do servidor de aplicação a GetConnectString: "
                                           "endereço de FTP e diretório esperados como textos.");
    const QJsonValue ok = QStringLiteral("OK");
    const QJsonValue dir = QStringLiteral("/nonexistent-redf-dir");
    const QJsonValue address = QStringLiteral("Address=127.0.0.1:1");
    // The second column is not reached in the GetRegistro rows, so a null stands there. The
    // expected text names the method that answered wrongly.
    QTest::newRow("GetRegistro answers null") << QJsonValue() << QJsonValue() << registro;
    QTest::newRow("GetRegistro answers a list") << QJsonValue(QJsonArray{"OK"}) << QJsonValue() << registro;
    QTest::newRow("GetRegistro answers a number") << QJsonValue(0) << QJsonValue() << registro;
    QTest::newRow("GetRegistro answers an object")
        << QJsonValue(QJsonObject{{"OK", true}}) << QJsonValue() << registro;
    QTest::newRow("GetRegistro answers true") << QJsonValue(true) << QJsonValue() << registro;
    QTest::newRow("GetConnectString answers a text")
        << ok << QJsonValue(QStringLiteral("Address=x")) << connect;
    QTest::newRow("GetConnectString answers null") << ok << QJsonValue() << connect;
    QTest::newRow("connect string is a number") << ok << QJsonValue(QJsonArray{7, dir}) << connect;
    // The list has the right length but the wrong kind of element. Counting the elements is not
    // enough; each one must be a text.
    QTest::newRow("directory is null") << ok << QJsonValue(QJsonArray{address, QJsonValue()}) << connect;
    QTest::newRow("directory is a list") << ok << QJsonValue(QJsonArray{address, QJsonArray{dir}}) << connect;
    // The third element may be absent, as the two-element list in answers() shows, but when
    // present it must be a text too.
    QTest::newRow("archive description is a number")
        << ok << QJsonValue(QJsonArray{address, dir, 12}) << connect;
}

// Both answers are set before the click. A wrong one must end in a single error message, without a
// call to DelArquivo and with the wait display gone.
void tst_ScreenExport::answersOfTheWrongKindNameTheMethod()
{
    QFETCH(QJsonValue, registro);
    QFETCH(QJsonValue, connect);
    QFETCH(QString, shown);
    server->registroAnswer = registro;
    server->connectAnswer = connect;
    QCOMPARE(fillValid(), QString());
    QCOMPARE(f->step(QStringLiteral("click sbtImportExport")), QString());

    QCOMPARE(f->messages.size(), 1);
    QCOMPARE(f->messages.first().first, TMsgDlgType::mtError);
    QCOMPARE(f->messages.first().second, shown);
    QVERIFY(!server->methods.contains(QStringLiteral("DelArquivo")));
    QCOMPARE(waitsHidden, waitsShown);
    QVERIFY(!ShowAviActive());
}

QTEST_MAIN(tst_ScreenExport)
#include "tst_screen_export.moc"
