/*
 * Tests a busy overlay that ActiveShowAvi lays over a form and DeactiveShowAvi removes, checking
 * its animation, focus, input blocking, geometry and lifetime. The overlay, its frame counter and
 * the caption observer are reached through free functions and so are shared by the tests, which is
 * why cleanup resets them after each one. Most tests build a Form, show the overlay on it and then
 * look at the form or at the captions logged in seen.
 */
#include "BlockingWait.h"
#include "ShowAvi.h"
#include "TForm.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <chrono>
#include <memory>
#include <thread>

namespace {

// A form with an edit that has the focus and a button, shown and active.
struct Form
{
    // Must stay the first member: the edit and button are initialised after it with form.get() as
    // parent. The form owns and deletes both, so the raw pointers are valid only while it lives.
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
        // A widget reports hasFocus only in the active window, so activation is awaited before the
        // focus is set.
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        edit->setFocus(Qt::TabFocusReason);
    }
};

// Returns null when the form has no overlay, which tests use to check that it is gone.
QWidget *overlayOf(QWidget *host)
{
    return host->findChild<QWidget *>(QStringLiteral("ShowAvi"));
}

} // namespace

class TestShowAvi : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void animationMovesDuringBlockingWait();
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
            // A null caption signals hiding and is logged as a marker; an empty but non-null
            // caption would be logged as it is.
            seen << (caption.isNull() ? QStringLiteral("<hidden>") : caption);
        });
    }
};

// Qt Test runs this after each test function, failed ones included. The overlay goes while the
// observer is still set, so a late hide may be logged, and seen is emptied last to drop it.
void TestShowAvi::cleanup()
{
    DeactiveShowAvi();
    ShowAviObserver::set(nullptr);
    seen.clear();
}

void TestShowAvi::animationMovesDuringBlockingWait()
{
    Form f;
    ActiveShowAvi(f.form.get(), saServer, QStringLiteral("Carregando dados do servidor..."));
    // Subtracting this count leaves only the frames drawn during the wait: 2 before and 20 after
    // would give 18.
    const int before = ShowAviFramesPainted();
    BlockingWait::run([] { std::this_thread::sleep_for(std::chrono::milliseconds(600)); });
    const int during = ShowAviFramesPainted() - before;
    // About 18 frames at the animation's rate; a frozen one draws two or so.
    QVERIFY2(during >= 6, qPrintable(QStringLiteral("frames drawn while waiting: %1").arg(during)));
}

void TestShowAvi::observerSeesShowCaptionChangeAndHide()
{
    Form f;
    observe();
    ActiveShowAvi(f.form.get(), saServer, QStringLiteral("Carregando dados do servidor..."));
    ActiveShowAvi(f.form.get(), saServer, QStringLiteral("Baixando arquivo via FTP..."));
    QCOMPARE(f.form->findChildren<QWidget *>(QStringLiteral("ShowAvi")).size(), 1);
    DeactiveShowAvi();
    // The repeated call must be silent: seen is expected to hold a single hide entry after two
    // captions.
    DeactiveShowAvi();
    QCOMPARE(seen, (QStringList{QStringLiteral("Carregando dados do servidor..."),
                                QStringLiteral("Baixando arquivo via FTP..."), QStringLiteral("<hidden>")}));
    // No events are processed after the hide, so the overlay must leave the form's children at
    // once, not through a pending deferred delete.
    QVERIFY(!overlayOf(f.form.get()));
}

void TestShowAvi::deactivateWithNoneShownIsHarmless()
{
    observe();
    DeactiveShowAvi();
    QVERIFY(!ShowAviActive());
    // The counter belongs to the shown overlay, so it reads 0 here even after earlier tests have
    // painted frames.
    QCOMPARE(ShowAviFramesPainted(), 0);
    QVERIFY(seen.isEmpty());
}

void TestShowAvi::formIsBusyOnlyWhileShown()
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

void TestShowAvi::inputDoesNotReachFormWhileShown()
{
    Form f;
    QSignalSpy clicked(f.button, &QPushButton::clicked);
    ActiveShowAvi(f.form.get(), saServer, QStringLiteral("Aguarde"));
    // QTest sends these events straight to the named widgets, so an overlay merely lying on top
    // would not stop them.
    QTest::keyClicks(f.edit, QStringLiteral("abc"));
    QTest::mouseClick(f.button, Qt::LeftButton);
    QCOMPARE(f.edit->text(), QString());
    QCOMPARE(clicked.count(), 0);

    DeactiveShowAvi();
    QTest::keyClicks(f.edit, QStringLiteral("abc"));
    QTest::mouseClick(f.button, Qt::LeftButton);
    // A text of "abc" and one click also show that the blocked input was dropped, not queued and
    // replayed after the hide.
    QCOMPARE(f.edit->text(), QStringLiteral("abc"));
    QCOMPARE(clicked.count(), 1);
}

void TestShowAvi::showingLeavesFocusWhereItWas()
{
    Form f;
    QVERIFY(f.edit->hasFocus());
    ActiveShowAvi(f.form.get(), saServer, QStringLiteral("Aguarde"));
    QVERIFY(f.edit->hasFocus());
    DeactiveShowAvi();
    QVERIFY(f.edit->hasFocus());
}

void TestShowAvi::overlayCoversFormAndFollowsResize()
{
    Form f;
    ActiveShowAvi(f.form.get(), saServer, QStringLiteral("Aguarde"));
    QWidget *overlay = overlayOf(f.form.get());
    QVERIFY(overlay && overlay->isVisible());
    // The overlay is a child of the form, so its geometry is in the form's coordinates and can be
    // compared with rect().
    QCOMPARE(overlay->geometry(), f.form->rect());
    f.form->resize(500, 260);
    // Retries for a while, since the overlay may follow the new size only once events are
    // processed.
    QTRY_COMPARE(overlay->geometry(), f.form->rect());
}

void TestShowAvi::formDestroyedWhileShown()
{
    observe();
    {
        Form f;
        ActiveShowAvi(f.form.get(), saServer, QStringLiteral("Aguarde"));
    }
    QCOMPARE(ShowAviFramesPainted(), 0);
    DeactiveShowAvi();
    QVERIFY(!ShowAviActive());

    // A second form shows that no state from the destroyed one blocks a new overlay.
    Form other;
    ActiveShowAvi(other.form.get(), saServer, QStringLiteral("De novo"));
    QVERIFY(overlayOf(other.form.get()));
    QVERIFY(other.form->Busy());
    // Exactly one hide is expected between the captions, whether the form's destruction or the
    // later DeactiveShowAvi reports it.
    QCOMPARE(seen,
             (QStringList{QStringLiteral("Aguarde"), QStringLiteral("<hidden>"), QStringLiteral("De novo")}));
}

QTEST_MAIN(TestShowAvi)
#include "test_showavi.moc"
