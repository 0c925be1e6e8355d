#include "BlockingWait.h"
#include "ShowAvi.h"
#include "TForm.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>

#include <chrono>
#include <memory>
#include <thread>

namespace {

// A form with an edit that has the focus and a button, shown and active.
struct Form
{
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
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        edit->setFocus(Qt::TabFocusReason);
    }
};

QWidget *overlayOf(QWidget *host)
{
    return host->findChild<QWidget *>(QStringLiteral("ShowAvi"));
}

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
    QStringList seen;
    void observe()
    {
        ShowAviObserver::set([this](const QString &caption) {
            seen << (caption.isNull() ? QStringLiteral("<hidden>") : caption);
        });
    }
};

void tst_ShowAvi::cleanup()
{
    DeactiveShowAvi();
    ShowAviObserver::set(nullptr);
    ShowAviObserver::setProgress(nullptr);
    seen.clear();
}

void tst_ShowAvi::animationMovesDuringBlockingWait()
{
    Form f;
    ActiveShowAvi(f.form.get(), saServer, QStringLiteral("Carregando dados do servidor..."));
    const int before = ShowAviFramesPainted();
    // The work ends once the user-interface thread has seen enough frames, or after a long deadline, so
    // a loaded machine only makes it slower; a frozen animation never gets there.
    std::atomic<bool> moved = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { moved = ShowAviFramesPainted() - before >= 6; });
    watch.start(10);
    BlockingWait::run([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!moved && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    const int during = ShowAviFramesPainted() - before;
    QVERIFY2(during >= 6, qPrintable(QStringLiteral("frames drawn while waiting: %1").arg(during)));
}

void tst_ShowAvi::progressShowsBarAndLine_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("permille");
    QTest::addColumn<QString>("linePrefix");

    QTest::newRow("documents") << int(TShowAviUnit::Documentos) << qint64(1234567) << qint64(2000000) << 617
                               << QStringLiteral("1.234.567 de 2.000.000 documentos · 0:");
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
    if (permille < 0)
        QCOMPARE(bar->maximum(), 0); // busy bar when the total is unknown
    else
        QCOMPARE(bar->value(), permille);
    QVERIFY2(line->text().startsWith(linePrefix), qPrintable(line->text()));

    // A new caption is a new phase: its progress starts hidden.
    ActiveShowAvi(f.form.get(), saServer, QStringLiteral("Baixando arquivo via FTP..."));
    QVERIFY(bar->isHidden());
}

void tst_ShowAvi::downloadLineTellsRateAndTimeLeft()
{
    Form f;
    ActiveShowAvi(f.form.get(), saServer, QStringLiteral("Aguarde"));
    ShowAviProgress(TShowAviUnit::Bytes, 0, qint64{10} * 1024 * 1024);
    auto *line = f.form->findChild<QLabel *>(QStringLiteral("ShowAviProgressText"));
    QTest::qWait(600); // the rate needs some time to be told; no assertion on how long it took
    ShowAviProgress(TShowAviUnit::Bytes, qint64{10} * 1024 * 1024,
                    qint64{10} * 1024 * 1024); // the last one always shows
    QVERIFY2(line->text().contains(QStringLiteral("/s")), qPrintable(line->text()));
    QVERIFY2(line->text().startsWith(QStringLiteral("10,0 MB de 10,0 MB")), qPrintable(line->text()));
}

void tst_ShowAvi::progressObserverSeesEveryUpdate()
{
    Form f;
    QList<qint64> seenDone;
    ShowAviObserver::setProgress([&](TShowAviUnit, qint64 done, qint64) { seenDone << done; });
    ShowAviProgress(TShowAviUnit::Bytes, 1, 3); // nothing shown: nothing observed
    ActiveShowAvi(f.form.get(), saServer, QStringLiteral("Aguarde"));
    for (qint64 done = 1; done <= 3; ++done)
        ShowAviProgress(TShowAviUnit::Bytes, done, 3);
    ShowAviObserver::setProgress(nullptr);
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
    for (int i = 0; i < 2; ++i) {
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
    QTest::keyClick(f.edit, Qt::Key_Escape);
    QCOMPARE(cancels, 1);
}

void tst_ShowAvi::cancelCanBePressedDuringBlockingWait()
{
    Form f;
    ActiveShowAvi(f.form.get(), saServer, QStringLiteral("Aguarde"));
    std::atomic<bool> cancelled = false;
    ShowAviOfferCancel([&] { cancelled = true; });
    QPointer<QPushButton> cancel = ShowAviCancelButton();
    QVERIFY(cancel);
    // A real click posted to the button while the worker waits; the worker ends when it sees it.
    QTimer::singleShot(50, cancel, [cancel] {
        const QPoint centre = cancel->rect().center();
        QCoreApplication::postEvent(cancel, new QMouseEvent(QEvent::MouseButtonPress, centre,
                                                            cancel->mapToGlobal(centre), Qt::LeftButton,
                                                            Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(cancel, new QMouseEvent(QEvent::MouseButtonRelease, centre,
                                                            cancel->mapToGlobal(centre), Qt::LeftButton,
                                                            Qt::NoButton, Qt::NoModifier));
    });
    BlockingWait::run([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!cancelled && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    QVERIFY(cancelled);
}

void tst_ShowAvi::windowRefusesToCloseWhileShown()
{
    Form f;
    ActiveShowAvi(f.form.get(), saServer, QStringLiteral("Aguarde"));
    ShowAviOfferCancel([] {});
    QVERIFY(!f.form->close());
    QVERIFY(f.form->isVisible());
    DeactiveShowAvi();
    QVERIFY(f.form->close());
}

void tst_ShowAvi::observerSeesShowCaptionChangeAndHide()
{
    Form f;
    observe();
    ActiveShowAvi(f.form.get(), saServer, QStringLiteral("Carregando dados do servidor..."));
    ActiveShowAvi(f.form.get(), saServer, QStringLiteral("Baixando arquivo via FTP..."));
    QCOMPARE(f.form->findChildren<QWidget *>(QStringLiteral("ShowAvi")).size(), 1);
    DeactiveShowAvi();
    DeactiveShowAvi();
    QCOMPARE(seen, (QStringList{QStringLiteral("Carregando dados do servidor..."),
                                QStringLiteral("Baixando arquivo via FTP..."), QStringLiteral("<hidden>")}));
    QVERIFY(!overlayOf(f.form.get()));
}

void tst_ShowAvi::deactivateWithNoneShownIsHarmless()
{
    observe();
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
    QTest::keyClicks(f.edit, QStringLiteral("abc"));
    QTest::mouseClick(f.button, Qt::LeftButton);
    QCOMPARE(f.edit->text(), QString());
    QCOMPARE(clicked.count(), 0);

    DeactiveShowAvi();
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
    QTRY_COMPARE(overlay->geometry(), f.form->rect());
}

void tst_ShowAvi::formDestroyedWhileShown()
{
    observe();
    {
        Form f;
        ActiveShowAvi(f.form.get(), saServer, QStringLiteral("Aguarde"));
    }
    QCOMPARE(ShowAviFramesPainted(), 0);
    DeactiveShowAvi();
    QVERIFY(!ShowAviActive());

    Form other;
    ActiveShowAvi(other.form.get(), saServer, QStringLiteral("De novo"));
    QVERIFY(overlayOf(other.form.get()));
    QVERIFY(other.form->Busy());
    QCOMPARE(seen,
             (QStringList{QStringLiteral("Aguarde"), QStringLiteral("<hidden>"), QStringLiteral("De novo")}));
}

QTEST_MAIN(tst_ShowAvi)
#include "tst_inhouse_showavi.moc"
