/*
 * Feeds throwing handlers to Dispatcher::run and checks that the error stops there, that the
 * result reports it, and that its message reaches the dialog layer at most once. A DialogRecorder,
 * or a ScopedDialogObserver, receives the messages in place of a real box, so it has to be alive
 * before the call that may show one. The rest covers the helpers that read a stored exception, the
 * names of the dialog kinds, the modal box that opens when nobody observes, and the global
 * Application pointer.
 */
#include "DialogRecorder.h"
#include "Dispatcher.h"
#include "Exception.h"
#include "MessageDialog.h"
#include "ScopedDialogObserver.h"
#include "TApplication.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <new>
#include <optional>
#include <stdexcept>

using Thrower = std::function<void()>;
// Test table cells are stored by meta type, so the std::function needs one before it can be a
// column.
Q_DECLARE_METATYPE(Thrower)

class tst_Dispatcher : public QObject
{
    Q_OBJECT
private slots:
    void escapingErrorIsShownOnceOrDropped_data();
    void escapingErrorIsShownOnceOrDropped();
    void failingDialogDoesNotEscape();
    void exceptionTextAndAbort();
    void kindNames_data();
    void kindNames();
    void withoutObserverAModalBoxIsShown_data();
    void withoutObserverAModalBoxIsShown();
    void applicationPointerFollowsItsLife();
};

// Seven handlers, each with and without a TApplication, give fourteen rows. The expected result
// must not depend on whether the application object exists.
void tst_Dispatcher::escapingErrorIsShownOnceOrDropped_data()
{
    QTest::addColumn<Thrower>("handler");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QString>("shownText"); // null: nothing shown
    QTest::addColumn<bool>("withApplication");

    for (const bool app : {false, true}) {
        const char *suffix = app ? " (Application)" : "";
        // Returns the row by reference so that the << chain fills the row itself. The suffix keeps
        // names distinct, as in "no failure" and "no failure (Application)".
        auto row = [&](const char *name) -> QTestData & { return QTest::addRow("%s%s", name, suffix); };
        // The lambda is wrapped in Thrower because << takes the type of its argument, and a bare
        // lambda type would not match the column.
        row("no failure") << Thrower([] {}) << true << QString() << app;
        // An abort counts as a failure, yet nothing is shown: false together with a null text.
        row("abort is silent") << Thrower([] { Abort(); }) << false << QString() << app;
        // The trailing space is deliberate data: the text must arrive untrimmed.
        row("exception shows its text")
            << Thrower([] { throw Exception(QStringLiteral("Imposto não cadastrado. ")); }) << false
            << QStringLiteral("Imposto não cadastrado. ") << app;
        row("database error") << Thrower([] { throw EDatabaseError(QStringLiteral("Tabela ausente")); })
                              << false << QStringLiteral("Tabela ausente") << app;
        row("std exception") << Thrower([] { throw std::runtime_error("Falha de leitura"); }) << false
                             << QStringLiteral("Falha de leitura") << app;
        // The expected text is a fixed sentence, not what() of the bad_alloc.
        row("out of memory") << Thrower([] { throw std::bad_alloc(); }) << false
                             << QStringLiteral("Memória insuficiente.") << app;
        // An int has no what() to read, so only a general text can be shown.
        row("unknown exception") << Thrower([] { throw 42; }) << false << QStringLiteral("Erro inesperado.")
                                 << app;
    }
}

void tst_Dispatcher::escapingErrorIsShownOnceOrDropped()
{
    QFETCH(Thrower, handler);
    QFETCH(bool, succeeds);
    QFETCH(QString, shownText);
    QFETCH(bool, withApplication);

    std::optional<TApplication> application;
    // The optional leaves the application out in half of the rows. It is declared before the
    // recorder and therefore outlives it.
    if (withApplication)
        application.emplace();
    DialogRecorder dialogs;

    QCOMPARE(Dispatcher::run(handler), succeeds);

    // Tests for null, not for empty: an empty but non-null text would still demand one dialog.
    if (shownText.isNull()) {
        QCOMPARE(dialogs.shown.size(), 0);
    } else {
        // Must come before first(), which may not be called on an empty list; a failed QCOMPARE
        // leaves the function here.
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.shown.first().type, TMsgDlgType::mtError);
        QCOMPARE(dialogs.shown.first().text, shownText);
    }
}

// The handler throws "x", the dispatcher reports it, and the observer throws in turn. The second
// error must be swallowed and the result must still be false.
void tst_Dispatcher::failingDialogDoesNotEscape()
{
    const ScopedDialogObserver failing(
        [](TMsgDlgType, const QString &) { throw std::runtime_error("dialog"); });
    // Starts as true so that the final check passes only if run() really returned false.
    bool succeeded = true;
    try {
        succeeded = Dispatcher::run([] { throw Exception(QStringLiteral("x")); });
    } catch (...) {
        QFAIL("an error while showing an error escaped the dispatcher");
    }
    QVERIFY(!succeeded);
}

void tst_Dispatcher::exceptionTextAndAbort()
{
    // Turns a throw into an exception_ptr that outlives the catch block; a thrower that returns
    // normally yields a null pointer.
    const auto capture = [](const Thrower &thrower) {
        try {
            thrower();
        } catch (...) {
            return std::current_exception();
        }
        return std::exception_ptr();
    };
    const std::exception_ptr abort = capture([] { Abort(); });
    const std::exception_ptr socket =
        capture([] { throw ESocketConnectionError(QStringLiteral("Conexão perdida")); });

    QVERIFY(isAbort(abort));
    QVERIFY(!isAbort(socket));
    // Both helpers must accept a null pointer themselves, since std::rethrow_exception has
    // undefined behaviour on one.
    QVERIFY(!isAbort(std::exception_ptr()));
    QCOMPARE(exceptionText(abort), QString());
    QCOMPARE(exceptionText(socket), QStringLiteral("Conexão perdida"));
    QCOMPARE(exceptionText(std::exception_ptr()), QString());
    // what() carries the message for code that only knows std::exception.
    try {
        throw Exception(QStringLiteral("Não há conexão"));
    } catch (const std::exception &e) {
        // Decoding as UTF-8 fixes the encoding of what(); with the accented letters, Latin-1 bytes
        // would not compare equal.
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Não há conexão"));
    }
}

void tst_Dispatcher::kindNames_data()
{
    QTest::addColumn<TMsgDlgType>("type");
    QTest::addColumn<QString>("name");
    QTest::newRow("error") << TMsgDlgType::mtError << QStringLiteral("error");
    QTest::newRow("information") << TMsgDlgType::mtInformation << QStringLiteral("information");
    QTest::newRow("warning") << TMsgDlgType::mtWarning << QStringLiteral("warning");
    QTest::newRow("confirmation") << TMsgDlgType::mtConfirmation << QStringLiteral("confirmation");
    QTest::newRow("custom") << TMsgDlgType::mtCustom << QStringLiteral("custom");
}

void tst_Dispatcher::kindNames()
{
    QFETCH(TMsgDlgType, type);
    QFETCH(QString, name);
    QCOMPARE(MessageDialog::kindName(type), name);

    // The kind must also arrive unchanged at the observer. Without the recorder, MessageDlg would
    // open a modal box and wait for an answer.
    DialogRecorder dialogs;
    MessageDlg(QStringLiteral("texto"), type);
    QCOMPARE(dialogs.shown.size(), 1);
    QCOMPARE(dialogs.shown.first().type, type);
}

void tst_Dispatcher::withoutObserverAModalBoxIsShown_data()
{
    QTest::addColumn<TMsgDlgType>("type");
    QTest::addColumn<QString>("title");
    QTest::newRow("error") << TMsgDlgType::mtError << QStringLiteral("Erro");
    QTest::newRow("information") << TMsgDlgType::mtInformation << QStringLiteral("Informação");
    QTest::newRow("warning") << TMsgDlgType::mtWarning << QStringLiteral("Aviso");
    QTest::newRow("confirmation") << TMsgDlgType::mtConfirmation << QStringLiteral("Confirmação");
}

// MessageDlg blocks in the box's own event loop, so a timer running inside that loop plays the
// user: it reads the box and presses Ok.
void tst_Dispatcher::withoutObserverAModalBoxIsShown()
{
    QFETCH(TMsgDlgType, type);
    QFETCH(QString, title);

    QString seenTitle;
    QString seenText;
    qsizetype buttons = 0;
    // Repeats every 10 ms instead of firing once, because a tick may come before the box is up;
    // such a tick finds no QMessageBox and returns.
    QTimer answer;
    answer.setInterval(10);
    connect(&answer, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Read everything before the click, which ends the box.
        seenTitle = box->windowTitle();
        seenText = box->text();
        buttons = box->buttons().size();
        box->button(QMessageBox::Ok)->click();
    });
    answer.start();
    MessageDlg(QStringLiteral("Exportação concluída."), type); // returns once the box is answered
    answer.stop();

    QCOMPARE(seenTitle, title);
    QCOMPARE(seenText, QStringLiteral("Exportação concluída."));
    QCOMPARE(buttons, 1);
}

// The pointer is set by the constructor and null again after the destructor. The first check also
// shows that the earlier tests left no application behind.
void tst_Dispatcher::applicationPointerFollowsItsLife()
{
    QCOMPARE(Application, nullptr);
    {
        TApplication application;
        QCOMPARE(Application, &application);
    }
    QCOMPARE(Application, nullptr);
}

// The message boxes need a full QApplication, which this macro creates.
QTEST_MAIN(tst_Dispatcher)
#include "tst_platform_dispatcher.moc"
