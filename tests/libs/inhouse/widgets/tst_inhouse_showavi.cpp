/*
 * Checks the busy overlay that ActiveShowAvi() lays over a form, from its appearance until
 * DeactiveShowAvi() or the form's destruction takes it away. The calls that follow, for progress,
 * cancelling and hiding, name no form, so the overlay is state shared by the whole process and
 * cleanup() takes it down between tests. Tests find its widgets by object name, or watch it
 * through hooks for captions, progress and the clock. Two tests block the main thread's work in
 * BlockingWait while a worker waits on a ThreadFlag, proving that painting and clicks still get
 * through.
 */
#include "BlockingWait.h"
#include "ScopedHook.h"
#include "ShowAvi.h"
#include "TForm.h"
#include "ThreadFlag.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// A form with an edit that has the focus and a button, shown and active.
struct Form
{
    // Declared first because edit and button take it as their parent while they are initialised.
    // The form deletes both, so the raw pointers are valid only as long as it lives.
    std::unique_ptr<TForm> form = std::make_unique<TForm>();
    QLineEdit *edit = new QLineEdit(form.get());
    QPushButton *button = new QPushButton(QStringLiteral("Ok"), form.get());

    Form()
    {
        auto *layout = new QVBoxLayout(form.get());
        layout->addWidget(edit);
        layout->addWidget(button);
        form->resize(400, 200);
        form->show();
        form->activateWindow();
        // A widget has the keyboard focus only in an active window, so the wait comes before
        // setFocus(); the focus tests rely on it.
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        edit->setFocus(Qt::TabFocusReason);
    }
};

// Gives null when the form has no overlay, which the tests use to tell that it is gone.
QWidget *overlayOf(QWidget *host)
{
    return host->findChild<QWidget *>(QStringLiteral("ShowAvi"));
}

// Raises reached once the overlay has been sent frames paint events; keeps what the last one painted.
class FramesWatch : public QObject
{
public:
    // The overlay must exist already, so the watch is built after ActiveShowAvi(). Qt drops the
    // filter by itself when this object is destroyed.
    FramesWatch(QWidget *overlay, int frames) : m_left(frames) { overlay->installEventFilter(this); }
    // Raised on the main thread in the event filter and waited for by the worker, hence a flag
    // made for threads rather than a bool.
    ThreadFlag reached;
    QRect lastPainted;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Once the count is used up, later paints are ignored, so lastPainted keeps the rectangle
        // of the last counted frame and the flag is raised just once.
        if (event->type() != QEvent::Paint || m_left <= 0)
            return false;
        lastPainted = static_cast<QPaintEvent *>(event)->rect();
        if (--m_left == 0)
            reached.raise();
        // Returning false passes the event on; returning true would swallow the paint and stop the
        // very animation being watched.
        return false;
    }

private:
    int m_left;
};

} // namespace

class tst_ShowAvi : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void animationMovesDuringBlockingWait();
    void progressShowsBarAndLine_data();
    void progressShowsBarAndLine();
    void downloadLineTellsRateAndTimeLeft();
    void progressObserverSeesEveryUpdate();
    void cancelRunsOnceByClickOrEscape_data();
    void cancelRunsOnceByClickOrEscape();
    void cancelCanBePressedDuringBlockingWait();
    void windowRefusesToCloseWhileShown();
    void observerSeesShowCaptionChangeAndHide();
    void deactivateWithNoneShownIsHarmless();
    void formIsBusyOnlyWhileShown();
    void inputDoesNotReachFormWhileShown();
    void showingLeavesFocusWhereItWas();
    void overlayCoversFormAndFollowsResize();
    void formDestroyedWhileShown();

private:
    // Belongs to the test object, which lives through all tests, so cleanup() has to empty it.
    QStringList seen;
    // Records in seen each caption shown and each hiding, for as long as the guard lives.
    [[nodiscard]] ScopedHook<ShowAviObserver::Observer> observe()
    {
        // Hiding is reported as a null caption. isNull() rather than isEmpty() keeps a caption
        // that is merely empty apart from it.
        return ScopedHook(&ShowAviObserver::set, [this](const QString &caption) {
            seen << (caption.isNull() ? QStringLiteral("<hidden>") : caption);
        });
    }
};

void tst_ShowAvi::cleanup()
{
    // A failed check returns from the test at once and skips its own deactivation. Repeating it
    // here lets the next test start without an overlay.
    DeactiveShowAvi();
    seen.clear();
}

void tst_ShowAvi::animationMovesDuringBlockingWait()
{
    Form f;
    ActiveShowAvi(f.form.get(), saServer, QStringLiteral("Carregando dados do servidor..."));
    // The overlay may have been painted already when it was shown, so only the difference from
    // this count belongs to the wait.
    const int before = ShowAviFramesPainted();
    // The work ends once the animation has been painted enough frames (or after a long bound), so a
    // loaded machine only makes it slower; a frozen animation never gets there.
    FramesWatch frames(overlayOf(f.form.get()), 6);
    bool moved = false;
    // The worker just waits for the flag, which can only be raised if the main thread goes on
    // painting meanwhile. waitRaised() gives false when its bound passes first.
    BlockingWait::run([&] { moved = frames.reached.waitRaised(); });
    // The flag goes up just before the sixth paint is handled, but on the same thread, so that
    // paint is finished by the time run() returns here.
    const int during = ShowAviFramesPainted() - before;
    QVERIFY(moved);
    QVERIFY2(during >= 6, qPrintable(QStringLiteral("frames drawn while waiting: %1").arg(during)));
    // A frame repaints the wheel, not the veil over the whole window and everything under it.
    const QSize whole = overlayOf(f.form.get())->size();
    // Under a quarter of the overlay in each direction: on a 400 by 200 form the frame must be
    // narrower than 100 and lower than 50.
    QVERIFY2(frames.lastPainted.width() * 4 < whole.width() &&
                 frames.lastPainted.height() * 4 < whole.height(),
             qPrintable(QStringLiteral("a frame painted %1x%2 of %3x%4")
                            .arg(frames.lastPainted.width())
                            .arg(frames.lastPainted.height())
                            .arg(whole.width())
                            .arg(whole.height())));
}

void tst_ShowAvi::progressShowsBarAndLine_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("permille");
    QTest::addColumn<QString>("linePrefix");

    // 1,234,567 of 2,000,000 is 617.28 per mille, shown as 617. The expected text stops after "0:"
    // so that what follows may differ from run to run.
    QTest::newRow("documents") << int(TShowAviUnit::Documentos) << qint64(1234567) << qint64(2000000) << 617
                               << QStringLiteral("1.234.567 de 2.000.000 documentos · 0:");
    // A total of 0 means unknown: the line leaves out "de ..." and -1 tells the test to expect a
    // bar without a value.
    QTest::newRow("documents, total unknown") << int(TShowAviUnit::Documentos) << qint64(12) << qint64(0)
                                              << -1 << QStringLiteral("12 documentos · 0:");
    QTest::newRow("bytes") << int(TShowAviUnit::Bytes) << qint64(5 * 1024 * 1024) << qint64(20 * 1024 * 1024)
                           << 250 << QStringLiteral("5,0 MB de 20,0 MB");
    QTest::newRow("small bytes") << int(TShowAviUnit::Bytes) << qint64(512) << qint64(2048) << 250
                                 << QStringLiteral("0,5 KB de 2,0 KB");
}

void tst_ShowAvi::progressShowsBarAndLine()
{
    QFETCH(int, unit);
    QFETCH(qint64, done);
    QFETCH(qint64, total);
    QFETCH(int, permille);
    QFETCH(QString, linePrefix);

    Form f;
    const QString caption = QStringLiteral("Carregando dados do servidor...");
    ActiveShowAvi(f.form.get(), saServer, caption);
    auto *bar = f.form->findChild<QProgressBar *>(QStringLiteral("ShowAviProgress"));
    auto *line = f.form->findChild<QLabel *>(QStringLiteral("ShowAviProgressText"));
    QVERIFY(bar && line);
    QVERIFY(bar->isHidden());
    ShowAviProgress(TShowAviUnit(unit), done, total);
    QVERIFY(bar->isVisible());
    // A QProgressBar whose minimum and maximum are both 0 shows a busy indicator instead of a
    // share.
    if (permille < 0)
        QCOMPARE(bar->maximum(), 0); // busy bar when the total is unknown
    else
        QCOMPARE(bar->value(), permille);
    QVERIFY2(line->text().startsWith(linePrefix), qPrintable(line->text()));

    // A new caption is a new phase: its progress starts hidden.
    ActiveShowAvi(f.form.get(), saServer, QStringLiteral("Baixando arquivo via FTP..."));
    // Still the pointer found under the first caption: the second ActiveShowAvi() changes the
    // overlay in place, so its bar survives.
    QVERIFY(bar->isHidden());
}

void tst_ShowAvi::downloadLineTellsRateAndTimeLeft()
{
    qint64 now = 0;
    // Replaces the clock with a variable in milliseconds, read by reference, so the test sets the
    // time by assignment and never has to wait.
    const ScopedHook clock(&ShowAviClock::set, [&] { return now; });
    Form f;
    ActiveShowAvi(f.form.get(), saServer, QStringLiteral("Aguarde"));
    auto *line = f.form->findChild<QLabel *>(QStringLiteral("ShowAviProgressText"));
    QVERIFY(line);
    const qint64 mb = qint64{1024} * 1024;
    ShowAviProgress(TShowAviUnit::Bytes, 0, 10 * mb);
    QCOMPARE(line->text(), QStringLiteral("0,0 KB de 10,0 MB"));
    now = 100; // too soon to draw again
    ShowAviProgress(TShowAviUnit::Bytes, 1 * mb, 10 * mb);
    QCOMPARE(line->text(), QStringLiteral("0,0 KB de 10,0 MB"));
    now = 400; // drawn, too soon to tell a rate
    ShowAviProgress(TShowAviUnit::Bytes, 2 * mb, 10 * mb);
    QCOMPARE(line->text(), QStringLiteral("2,0 MB de 10,0 MB"));
    now = 2000;
    // 5 MB in 2,000 ms give the 2,5 MB/s.
    ShowAviProgress(TShowAviUnit::Bytes, 5 * mb, 10 * mb);
    QCOMPARE(line->text(), QStringLiteral("5,0 MB de 10,0 MB · 2,5 MB/s · faltam 0:03"));
    now = 2100; // the last one always shows
    // Only 100 ms after the last drawing, which was too soon earlier, but done equals total and so
    // it is drawn. 10 MB in 2.1 s round to 4,8 MB/s, and no time left is given.
    ShowAviProgress(TShowAviUnit::Bytes, 10 * mb, 10 * mb);
    QCOMPARE(line->text(), QStringLiteral("10,0 MB de 10,0 MB · 4,8 MB/s"));
}

void tst_ShowAvi::progressObserverSeesEveryUpdate()
{
    Form f;
    QList<qint64> seenDone;
    {
        // The inner block ends the hook before the list is compared.
        const ScopedHook observing(&ShowAviObserver::setProgress,
                                   [&](TShowAviUnit, qint64 done, qint64) { seenDone << done; });
        ShowAviProgress(TShowAviUnit::Bytes, 1, 3); // nothing shown: nothing observed
        ActiveShowAvi(f.form.get(), saServer, QStringLiteral("Aguarde"));
        // These updates follow one another without a pause, too fast for the text line to be
        // redrawn each time, yet the observer must get all three.
        for (qint64 done = 1; done <= 3; ++done)
            ShowAviProgress(TShowAviUnit::Bytes, done, 3);
    }
    QCOMPARE(seenDone, (QList<qint64>{1, 2, 3}));
}

void tst_ShowAvi::cancelRunsOnceByClickOrEscape_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("click") << false;
    QTest::newRow("Esc") << true;
}

void tst_ShowAvi::cancelRunsOnceByClickOrEscape()
{
    QFETCH(bool, escape);
    Form f;
    ActiveShowAvi(f.form.get(), saServer, QStringLiteral("Aguarde"));
    QVERIFY(!ShowAviCancelButton());
    int cancels = 0;
    ShowAviOfferCancel([&] { ++cancels; });
    QPushButton *cancel = ShowAviCancelButton();
    QVERIFY(cancel && cancel->isVisible());
    QCOMPARE(cancel->text(), QStringLiteral("Cancelar"));
    // The second round must have no effect: the first has used up the cancel action and disabled
    // the button.
    for (int i = 0; i < 2; ++i) {
        // Escape goes to the field, which still has the focus, so the overlay has to catch a key
        // addressed to another widget.
        if (escape)
            QTest::keyClick(f.edit, Qt::Key_Escape);
        else
            QTest::mouseClick(cancel, Qt::LeftButton);
    }
    QCOMPARE(cancels, 1);
    QVERIFY(!cancel->isEnabled());
    QVERIFY(f.edit->hasFocus()); // the focus stays in the field
    QTest::keyClicks(f.edit, QStringLiteral("abc"));
    QCOMPARE(f.edit->text(), QString()); // the rest of the form still takes no input

    DeactiveShowAvi();
    QVERIFY(!ShowAviCancelButton());
    // With the overlay gone Escape is an ordinary key again and must not reach the old action. The
    // button is not touched any more from here on.
    QTest::keyClick(f.edit, Qt::Key_Escape);
    QCOMPARE(cancels, 1);
}

void tst_ShowAvi::cancelCanBePressedDuringBlockingWait()
{
    Form f;
    ActiveShowAvi(f.form.get(), saServer, QStringLiteral("Aguarde"));
    ThreadFlag cancelled;
    ShowAviOfferCancel([&] { cancelled.raise(); });
    QPointer<QPushButton> cancel = ShowAviCancelButton();
    QVERIFY(cancel);
    // A real click, posted to the button by the worker once the wait has begun; the worker ends when
    // the press has run.
    const QPoint centre = cancel->rect().center();
    // Worked out before the worker starts, because widgets may be used only on the main thread.
    // The worker merely posts events, which Qt allows from any thread.
    const QPoint global = cancel->mapToGlobal(centre);
    bool pressed = false;
    BlockingWait::run([&] {
        // postEvent() takes ownership of the event, so it is neither deleted here nor put on the
        // stack. Press and release are delivered in the order posted, and together make a click.
        QCoreApplication::postEvent(cancel, new QMouseEvent(QEvent::MouseButtonPress, centre, global,
                                                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(cancel, new QMouseEvent(QEvent::MouseButtonRelease, centre, global,
                                                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        pressed = cancelled.waitRaised();
    });
    QVERIFY(pressed);
}

void tst_ShowAvi::windowRefusesToCloseWhileShown()
{
    Form f;
    ActiveShowAvi(f.form.get(), saServer, QStringLiteral("Aguarde"));
    // Offering a cancel action must not open another way out: closing the window is still refused.
    ShowAviOfferCancel([] {});
    QVERIFY(!f.form->close());
    QVERIFY(f.form->isVisible());
    DeactiveShowAvi();
    QVERIFY(f.form->close());
}

void tst_ShowAvi::observerSeesShowCaptionChangeAndHide()
{
    Form f;
    const auto observing = observe();
    ActiveShowAvi(f.form.get(), saServer, QStringLiteral("Carregando dados do servidor..."));
    // A second call on the same form changes the caption and adds no second overlay, nor does it
    // report a hiding in between.
    ActiveShowAvi(f.form.get(), saServer, QStringLiteral("Baixando arquivo via FTP..."));
    QCOMPARE(f.form->findChildren<QWidget *>(QStringLiteral("ShowAvi")).size(), 1);
    DeactiveShowAvi();
    // Nothing is shown any more, so this call must not record a second "<hidden>".
    DeactiveShowAvi();
    QCOMPARE(seen, (QStringList{QStringLiteral("Carregando dados do servidor..."),
                                QStringLiteral("Baixando arquivo via FTP..."), QStringLiteral("<hidden>")}));
    QVERIFY(!overlayOf(f.form.get()));
}

void tst_ShowAvi::deactivateWithNoneShownIsHarmless()
{
    const auto observing = observe();
    DeactiveShowAvi();
    QVERIFY(!ShowAviActive());
    QCOMPARE(ShowAviFramesPainted(), 0);
    QVERIFY(seen.isEmpty());
}

void tst_ShowAvi::formIsBusyOnlyWhileShown()
{
    Form f;
    QVERIFY(!f.form->Busy());
    ActiveShowAvi(f.form.get(), saServer, QStringLiteral("Aguarde"));
    QVERIFY(ShowAviActive());
    QVERIFY(f.form->Busy());
    DeactiveShowAvi();
    QVERIFY(!ShowAviActive());
    QVERIFY(!f.form->Busy());
}

void tst_ShowAvi::inputDoesNotReachFormWhileShown()
{
    Form f;
    QSignalSpy clicked(f.button, &QPushButton::clicked);
    ActiveShowAvi(f.form.get(), saServer, QStringLiteral("Aguarde"));
    // Qt Test hands these events straight to the field and the button, so an overlay that merely
    // lies on top would not stop them; they have to be filtered out.
    QTest::keyClicks(f.edit, QStringLiteral("abc"));
    QTest::mouseClick(f.button, Qt::LeftButton);
    QCOMPARE(f.edit->text(), QString());
    QCOMPARE(clicked.count(), 0);

    DeactiveShowAvi();
    // The same input again, now with effect, which shows that it was the overlay that held it back
    // before.
    QTest::keyClicks(f.edit, QStringLiteral("abc"));
    QTest::mouseClick(f.button, Qt::LeftButton);
    QCOMPARE(f.edit->text(), QStringLiteral("abc"));
    QCOMPARE(clicked.count(), 1);
}

void tst_ShowAvi::showingLeavesFocusWhereItWas()
{
    Form f;
    QVERIFY(f.edit->hasFocus());
    ActiveShowAvi(f.form.get(), saServer, QStringLiteral("Aguarde"));
    QVERIFY(f.edit->hasFocus());
    DeactiveShowAvi();
    QVERIFY(f.edit->hasFocus());
}

void tst_ShowAvi::overlayCoversFormAndFollowsResize()
{
    Form f;
    ActiveShowAvi(f.form.get(), saServer, QStringLiteral("Aguarde"));
    QWidget *overlay = overlayOf(f.form.get());
    QVERIFY(overlay && overlay->isVisible());
    QCOMPARE(overlay->geometry(), f.form->rect());
    f.form->resize(500, 260);
    // The overlay may follow the new size only after further events, so the comparison is retried.
    QTRY_COMPARE(overlay->geometry(), f.form->rect());
}

void tst_ShowAvi::formDestroyedWhileShown()
{
    // Declared outside the block so that it outlives the form and records the hiding caused by the
    // form's destruction.
    const auto observing = observe();
    {
        Form f;
        ActiveShowAvi(f.form.get(), saServer, QStringLiteral("Aguarde"));
    }
    QCOMPARE(ShowAviFramesPainted(), 0);
    // The overlay went with its form, so this must do nothing: the expected list holds a single
    // "<hidden>".
    DeactiveShowAvi();
    QVERIFY(!ShowAviActive());

    // A second form shows that nothing of the destroyed one is left to block a new overlay.
    Form other;
    ActiveShowAvi(other.form.get(), saServer, QStringLiteral("De novo"));
    QVERIFY(overlayOf(other.form.get()));
    QVERIFY(other.form->Busy());
    QCOMPARE(seen,
             (QStringList{QStringLiteral("Aguarde"), QStringLiteral("<hidden>"), QStringLiteral("De novo")}));
}

QTEST_MAIN(tst_ShowAvi)
#include "tst_inhouse_showavi.moc"
