/*
 * Checks that an exception escaping an event handler ends as an error dialog, or as nothing for a
 * silent abort, while the program keeps running. The test sends and posts a user event to an
 * object that throws, DialogRecorder collects the dialogs, and their type and text are compared
 * with the row's list. Main builds a ShellApplication itself because the behaviour under test
 * belongs to the application object.
 */
#include "DialogRecorder.h"
#include "Exception.h"
#include "MessageDialog.h"
#include "ShellApplication.h"

#include <QEvent>
#include <QTest>

#include <stdexcept>

// An object whose event handler lets an exception escape, as a faulty handler of a plug-in would.
class Thrower : public QObject
{
public:
    int kind = 0;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        if (kind == 0)
            throw Exception(QString::fromUtf8("Falha na tela. "));
        if (kind == 1)
            throw std::runtime_error("plain failure");
        Abort();
    }
};

class tst_ShellApplication : public QObject
{
    Q_OBJECT
private slots:
    void exceptionEscapingAHandlerIsShownNotFatal_data();
    void exceptionEscapingAHandlerIsShownNotFatal();
};

void tst_ShellApplication::exceptionEscapingAHandlerIsShownNotFatal_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("shown"); // "kind text" of each dialog

    QTest::newRow("suite error") << 0 << QStringList{QString::fromUtf8("error Falha na tela. ")};
    QTest::newRow("standard exception") << 1 << QStringList{"error plain failure"};
    QTest::newRow("silent abort shows nothing") << 2 << QStringList{};
}

void tst_ShellApplication::exceptionEscapingAHandlerIsShownNotFatal()
{
    QFETCH(int, kind);
    QFETCH(QStringList, shown);

    DialogRecorder recorder;
    Thrower thrower;
    thrower.kind = kind;
    QEvent sent(QEvent::User);
    // False is the result once the exception has been caught on the way. This event can live on
    // the stack because sendEvent does not take ownership, unlike postEvent below.
    QVERIFY(!QCoreApplication::sendEvent(&thrower, &sent));
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QCoreApplication::processEvents(); // a posted event goes through notify as well

    QStringList dialogs;
    for (const DialogRecorder::Shown &dialog : recorder.shown)
        dialogs << MessageDialog::kindName(dialog.type) + ' ' + dialog.text;

    // The handler threw twice, once sent and once posted, so kind 1 expects two "error plain
    // failure" entries and kind 2 none.
    QStringList expected = shown + shown;
    QCOMPARE(dialogs, expected);
}

int main(int argc, char **argv)
{
    ShellApplication app(argc, argv);
    tst_ShellApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_shell_application.moc"
