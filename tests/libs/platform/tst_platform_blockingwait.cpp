/*
 * Checks that BlockingWait::run carries out its work on another thread and returns only when that
 * work has ended, passing on what it raised. While the caller waits, its timers must go on firing,
 * but typing has to stay queued until the wait is over. The two event tests let the work block on
 * a ThreadFlag that a timer on the calling thread raises, so the work can finish as intended only
 * if run keeps processing events.
 */
#include "BlockingWait.h"
#include "Exception.h"
#include "ThreadFlag.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#ifdef REDF_HAVE_QPA
#include <qpa/qwindowsysteminterface.h>
#endif

#include <stdexcept>
#include <thread>

using Thrower = std::function<void()>;
// Lets a std::function be held in a QVariant, which the data column and QFETCH need.
Q_DECLARE_METATYPE(Thrower)

class tst_BlockingWait : public QObject
{
    Q_OBJECT
private slots:
    void returnsWhatWorkDidOffTheCallingThread();
    void rethrowsWhatWorkRaised_data();
    void rethrowsWhatWorkRaised();
    void eventsKeepBeingProcessedWhileWaiting();
    void userInputWaitsUntilTheEnd();
};

void tst_BlockingWait::returnsWhatWorkDidOffTheCallingThread()
{
    QVERIFY(!BlockingWait::active());
    int result = 0;
    std::thread::id workerThread;
    // The work writes to locals of this function by reference, which is sound only because run
    // doesn't return before the work has ended.
    BlockingWait::run([&] {
        workerThread = std::this_thread::get_id();
        result = 42;
    });
    QCOMPARE(result, 42);
    QVERIFY(workerThread != std::this_thread::get_id());
    QVERIFY(!BlockingWait::active());
}

void tst_BlockingWait::rethrowsWhatWorkRaised_data()
{
    QTest::addColumn<Thrower>("work");
    QTest::addColumn<QString>("kind");
    QTest::newRow("suite error") << Thrower([] {
        throw ESocketConnectionError(QStringLiteral("Tempo esgotado"));
    }) << "socket";
    QTest::newRow("silent abort") << Thrower([] { Abort(); }) << "abort";
    QTest::newRow("std exception") << Thrower([] { throw std::runtime_error("falhou"); }) << "std";
}

void tst_BlockingWait::rethrowsWhatWorkRaised()
{
    QFETCH(Thrower, work);
    QFETCH(QString, kind);
    // Stays empty if nothing is thrown, so the comparison at the end also catches an exception
    // that got lost on the way between the threads.
    QString caught;
    try {
        // The exception must arrive with its own type and message. An error rethrown as some
        // general base type would miss these handlers and escape the test.
        BlockingWait::run(work);
    } catch (const ESocketConnectionError &e) {
        caught = QStringLiteral("socket");
        QCOMPARE(e.Message(), QStringLiteral("Tempo esgotado"));
    } catch (const EAbort &) {
        caught = QStringLiteral("abort");
    } catch (const std::runtime_error &e) {
        caught = QStringLiteral("std");
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("falhou"));
    }
    QCOMPARE(caught, kind);
    QVERIFY(!BlockingWait::active());
}

void tst_BlockingWait::eventsKeepBeingProcessedWhileWaiting()
{
    int ticks = 0;
    ThreadFlag ticked;
    bool activeDuringWait = false;
    QTimer timer;
    timer.setInterval(5);
    // The slot runs on the calling thread, so it can see activity only from inside the wait. The
    // flag goes up on the fifth tick, some 25 ms in, and == 5 keeps later ticks from raising it
    // again.
    connect(&timer, &QTimer::timeout, this, [&] {
        activeDuringWait = BlockingWait::active();
        if (++ticks == 5)
            ticked.raise();
    });
    timer.start();
    bool timerTicked = false;
    BlockingWait::run([&] { timerTicked = ticked.waitRaised(); });
    QVERIFY(timerTicked);
    QVERIFY(activeDuringWait);
}

void tst_BlockingWait::userInputWaitsUntilTheEnd()
{
#ifndef REDF_HAVE_QPA
    QSKIP("needs Qt's platform headers (qt6-base-private-dev) to queue input as a window system would");
#else
    QLineEdit edit;
    edit.show();
    QApplication::setActiveWindow(&edit);
    // The window has to be shown and active before keys are queued: showing it creates the window
    // handle they are addressed to, and focus decides which widget gets them.
    QVERIFY(QTest::qWaitForWindowActive(&edit));
    edit.setFocus();

    int ticks = 0;
    ThreadFlag lookedEnough;
    // A starting text that differs from the expected empty one. Without it, a timer that never
    // fired would look the same as input held back.
    QString textWhileWaiting = QStringLiteral("(never looked)");
    QTimer timer;
    timer.setInterval(5);
    connect(&timer, &QTimer::timeout, this, [&] {
        textWhileWaiting = edit.text();
        if (++ticks == 5)
            lookedEnough.raise();
    });
    timer.start();
    // The key waits in the window system's queue, as a user's typing does, when the wait begins.
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
        edit.windowHandle(), QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
        edit.windowHandle(), QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    bool looked = false;
    // Nothing may process events between queueing the key and this call, or the edit would receive
    // the letter before the wait begins.
    BlockingWait::run([&] { looked = lookedEnough.waitRaised(); });
    QVERIFY(looked);
    // Holds what the last tick saw during the wait: five looks or more, and the letter had still
    // not arrived.
    QCOMPARE(textWhileWaiting, QString());
    // Kept, not lost: delivered once the wait is over.
    QTRY_COMPARE(edit.text(), QStringLiteral("a"));
#endif
}

QTEST_MAIN(tst_BlockingWait)
#include "tst_platform_blockingwait.moc"
