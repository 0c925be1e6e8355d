/*
 * Looks up slots by name through HandlerBinding and calls the callables it returns. Each binder
 * asks for one parameter list: the sender alone, or the sender with a bool, a character or a close
 * action by reference. A name that does not fit raises at binding time, while an error thrown by
 * the handler comes out at the call. The two receivers form a base and derived pair whose slots
 * record the call, change the argument or throw, so the tests can tell what ran.
 */
#include "Exception.h"
#include "HandlerBinding.h"

#include <QChar>
#include <QObject>
#include <QTest>

#include <stdexcept>

class BaseReceiver : public QObject
{
    Q_OBJECT
public:
    QStringList calls;

public slots:
    // Not virtual: DerivedReceiver declares a slot of the same name, and the lookup by name has to
    // find that one.
    void FormCreate(QObject *) { calls << QStringLiteral("base"); }
    void FormClose(QObject *, TCloseAction &action) { action = caFree; }
};

class DerivedReceiver : public BaseReceiver
{
    Q_OBJECT
public slots:
    void FormCreate(QObject *sender)
    {
        BaseReceiver::FormCreate(sender);
        calls << QStringLiteral("derived");
    }
    void btpImpostoBeforePesq(QObject *sender, bool &go)
    {
        lastSender = sender;
        // Inverts instead of assigning a constant, so the result depends on the value passed in as
        // well as on writing back.
        go = !go;
    }
    // Covers three outcomes: 'a' is replaced by 'A', 'x' becomes the null character, and other
    // keys such as '7' pass unchanged.
    void edtNmArquivoKeyPress(QObject *, QChar &key)
    {
        if (key == QLatin1Char('a'))
            key = QLatin1Char('A');
        else if (key == QLatin1Char('x'))
            key = QChar();
    }
    void failsWithException(QObject *) { throw Exception(QStringLiteral("Imposto não cadastrado.")); }
    void failsWithStd(QObject *) { throw std::runtime_error("std failure"); }
    void abortsSilently(QObject *) { Abort(); }
    // Has a findable name but an int parameter, so it must be rejected as a notify handler.
    void wrongSignature(int) {}

public:
    // Kept only for comparison with the sender; not owned.
    QObject *lastSender = nullptr;
};

class tst_HandlerBinding : public QObject
{
    Q_OBJECT
private slots:
    void derivedMethodRunsInPlaceOfBase();
    void senderReachesHandler();
    void boolReferenceComesBack_data();
    void boolReferenceComesBack();
    void charReferenceComesBack_data();
    void charReferenceComesBack();
    void closeActionComesBack();
    void missingHandlerRaisesNamingIt_data();
    void missingHandlerRaisesNamingIt();
    void exceptionPropagatesThroughInvoke();
    void handlerOfDestroyedReceiverDoesNothing();
};

// Expects "base", "derived" for the derived object. Finding the base slot would give "base" alone,
// and running both slots would give "base" twice.
void tst_HandlerBinding::derivedMethodRunsInPlaceOfBase()
{
    DerivedReceiver receiver;
    HandlerBinding::notify(&receiver, "FormCreate")(&receiver);
    QCOMPARE(receiver.calls, QStringList({QStringLiteral("base"), QStringLiteral("derived")}));

    BaseReceiver base;
    HandlerBinding::notify(&base, "FormCreate")(&base);
    QCOMPARE(base.calls, QStringList({QStringLiteral("base")}));
}

void tst_HandlerBinding::senderReachesHandler()
{
    DerivedReceiver receiver;
    // A separate object from the receiver, so that passing the receiver in its place would be
    // noticed.
    QObject sender;
    bool go = true;
    HandlerBinding::boolRef(&receiver, "btpImpostoBeforePesq")(&sender, go);
    QCOMPARE(receiver.lastSender, &sender);
}

void tst_HandlerBinding::boolReferenceComesBack_data()
{
    QTest::addColumn<bool>("in");
    QTest::addColumn<bool>("out");
    QTest::newRow("true becomes false") << true << false;
    QTest::newRow("false becomes true") << false << true;
}

void tst_HandlerBinding::boolReferenceComesBack()
{
    QFETCH(bool, in);
    QFETCH(bool, out);
    DerivedReceiver receiver;
    bool flag = in;
    HandlerBinding::boolRef(&receiver, "btpImpostoBeforePesq")(&receiver, flag);
    QCOMPARE(flag, out);
}

void tst_HandlerBinding::charReferenceComesBack_data()
{
    QTest::addColumn<QChar>("in");
    QTest::addColumn<QChar>("out");
    QTest::newRow("changed") << QChar(QLatin1Char('a')) << QChar(QLatin1Char('A'));
    QTest::newRow("dropped") << QChar(QLatin1Char('x')) << QChar();
    QTest::newRow("kept") << QChar(QLatin1Char('7')) << QChar(QLatin1Char('7'));
}

void tst_HandlerBinding::charReferenceComesBack()
{
    QFETCH(QChar, in);
    QFETCH(QChar, out);
    DerivedReceiver receiver;
    QChar key = in;
    HandlerBinding::keyPress(&receiver, "edtNmArquivoKeyPress")(&receiver, key);
    QCOMPARE(key, out);
}

void tst_HandlerBinding::closeActionComesBack()
{
    DerivedReceiver receiver;
    // Starts at a value the handler does not set, which makes the change to caFree visible. The
    // slot is inherited, so the lookup must cover the base class too.
    TCloseAction action = caHide;
    HandlerBinding::closeAction(&receiver, "FormClose")(&receiver, action);
    QCOMPARE(action, caFree);
}

void tst_HandlerBinding::missingHandlerRaisesNamingIt_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("no such method") << QByteArray("notify") << QByteArray("medCdImpostoExit");
    QTest::newRow("other parameters") << QByteArray("notify") << QByteArray("wrongSignature");
    // FormCreate exists and would bind with notify; it fails here because boolRef also requires a
    // bool reference. A match by name alone is not enough.
    QTest::newRow("notify handler asked as bool&") << QByteArray("boolRef") << QByteArray("FormCreate");
    QTest::newRow("key press asked as close") << QByteArray("close") << QByteArray("edtNmArquivoKeyPress");
}

// The callable is never invoked: the error must come from the binding itself. Its text has to
// contain both the handler's name and the receiver's class, so that a wrong table row can be
// found.
void tst_HandlerBinding::missingHandlerRaisesNamingIt()
{
    QFETCH(QByteArray, kind);
    QFETCH(QByteArray, name);
    DerivedReceiver receiver;
    try {
        if (kind == "notify")
            HandlerBinding::notify(&receiver, name.constData());
        else if (kind == "boolRef")
            HandlerBinding::boolRef(&receiver, name.constData());
        else
            HandlerBinding::closeAction(&receiver, name.constData());
        QFAIL("binding an absent handler did not raise");
    } catch (const Exception &e) {
        QVERIFY2(e.Message().contains(QString::fromLatin1(name)), qPrintable(e.Message()));
        QVERIFY2(e.Message().contains(QStringLiteral("DerivedReceiver")), qPrintable(e.Message()));
    }
}

// Exceptions must keep their type on the way through the call, EAbort included; treating an abort
// as silent is left to the dispatcher.
void tst_HandlerBinding::exceptionPropagatesThroughInvoke()
{
    DerivedReceiver receiver;
    const auto suite = HandlerBinding::notify(&receiver, "failsWithException");
    QVERIFY_THROWS_EXCEPTION(Exception, suite(&receiver));
    try {
        // The macro above checks only the type, so a second call reads the text. It also shows
        // that the callable still works after a throw.
        suite(&receiver);
    } catch (const Exception &e) {
        QCOMPARE(e.Message(), QStringLiteral("Imposto não cadastrado."));
    }
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             HandlerBinding::notify(&receiver, "failsWithStd")(&receiver));
    QVERIFY_THROWS_EXCEPTION(EAbort, HandlerBinding::notify(&receiver, "abortsSilently")(&receiver));
}

// The bound slot throws whenever it runs, so a quiet call proves that it was skipped once the
// receiver was gone.
void tst_HandlerBinding::handlerOfDestroyedReceiverDoesNothing()
{
    auto receiver = std::make_unique<DerivedReceiver>();
    const auto handler = HandlerBinding::notify(receiver.get(), "failsWithException");
    receiver.reset();
    handler(nullptr); // must neither crash nor raise
}

// Plain QObjects need no windows, so the tests run with a QCoreApplication.
QTEST_GUILESS_MAIN(tst_HandlerBinding)
#include "tst_platform_handlerbinding.moc"
