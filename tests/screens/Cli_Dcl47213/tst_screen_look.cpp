// What the user reads on the screen: disabled text stays readable, a disabled field looks disabled, and
// the windows carry the suite's own icon.
#include "ScreenFixture.h"

#include "InhousePalette.h"
#include "MainWindow.h"
#include "SuiteIcon.h"
#include "TfrmRedf.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace {

// QIcon has no equality operator, so both icons are drawn at 32 pixels and compared as images. The
// null test comes first, so a window without an icon fails whatever the suite's own pixmap holds.
bool sameIcon(const QIcon &icon)
{
    return !icon.isNull() && icon.pixmap(32).toImage() == SuiteIcon::pixmap(32).toImage();
}

} // namespace

class tst_ScreenLook : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void disabledTextIsReadable_data();
    void disabledTextIsReadable();
    void disabledRegistrationLooksDisabled();
    void windowsShowTheSuitesIcon();

private:
    // Owns the screen under test; s is a plain pointer obtained from its open() and is never
    // deleted here.
    std::unique_ptr<ScreenFixture> f;
    TfrmRedf *s = nullptr;
};

void tst_ScreenLook::init()
{
    f = std::make_unique<ScreenFixture>();
    // An empty text from setUp means success; anything else is shown as the failure.
    QCOMPARE(f->setUp(QStringLiteral("QSQLITE"), 0), QString());
    s = f->open();
    QVERIFY2(s, qPrintable(f->lastError));
}

void tst_ScreenLook::cleanup()
{
    f.reset();
    s = nullptr;
}

void tst_ScreenLook::disabledTextIsReadable_data()
{
    QTest::addColumn<QString>("control");
    QTest::newRow("tax name display") << "edtNmImposto";
    QTest::newRow("company name display") << "edtNmEmpresa";
    QTest::newRow("registration field") << "edtNrInscricao";
    QTest::newRow("registration label") << "lblInscricao";
}

void tst_ScreenLook::disabledTextIsReadable()
{
    QFETCH(QString, control);
    QWidget *w = f->control(control);
    QVERIFY(w);
    // The colours below come from the Disabled group, which says something about the screen only
    // while the control really is disabled.
    QVERIFY(!w->isEnabled());
    const QPalette palette = w->palette();
    // A failed cast gives null, hence false: labels take their text colour from WindowText, line
    // edits from Text on Base.
    const bool isLabel = qobject_cast<QLabel *>(w);
    const QColor text = palette.color(QPalette::Disabled, isLabel ? QPalette::WindowText : QPalette::Text);
    // A label is drawn on its parent's background.
    const QColor back = isLabel ? w->parentWidget()->palette().color(QPalette::Disabled, QPalette::Window)
                                : palette.color(QPalette::Disabled, QPalette::Base);
    const double ratio = InhousePalette::contrast(text, back);
    QVERIFY2(ratio >= 4.5,
             qPrintable(QStringLiteral("%1 on %2: %3:1").arg(text.name(), back.name()).arg(ratio)));
}

void tst_ScreenLook::disabledRegistrationLooksDisabled()
{
    // Disabled, the field is drawn like the name displays; switched on, in the colour of an entry.
    const QColor disabledBase = s->edtNrInscricao->palette().color(QPalette::Disabled, QPalette::Base);
    QCOMPARE(disabledBase, s->edtNmImposto->palette().color(QPalette::Disabled, QPalette::Base));
    QCOMPARE(s->edtNrInscricao->palette().color(QPalette::Active, QPalette::Base),
             s->medCdImposto->palette().color(QPalette::Active, QPalette::Base));
    // Without this, one colour shared by both states would satisfy the two comparisons above.
    QVERIFY(disabledBase != s->medCdImposto->palette().color(QPalette::Active, QPalette::Base));
    // What is drawn, not only what the palette says: the field's background as rendered.
    const QImage drawn = s->edtNrInscricao->grab().toImage();
    // The centre pixel lies away from the frame and shows the background as long as no text is
    // drawn there.
    QCOMPARE(drawn.pixelColor(drawn.width() / 2, drawn.height() / 2), disabledBase);
    // Leaving the tax field with 01 in it switches the registration on. An image already grabbed
    // does not follow that change, so the field is grabbed again below.
    QCOMPARE(f->run({"type medCdImposto 01", "tab"}), QString());
    QVERIFY(s->edtNrInscricao->isEnabled());
    const QImage enabled = s->edtNrInscricao->grab().toImage();
    QCOMPARE(enabled.pixelColor(enabled.width() / 2, enabled.height() / 2),
             s->medCdImposto->palette().color(QPalette::Active, QPalette::Base));
}

void tst_ScreenLook::windowsShowTheSuitesIcon()
{
    QVERIFY(sameIcon(s->frameWindow()->windowIcon()));
    // The icon is read from the window without showing it, so an empty callback is enough.
    MainWindow shell([] {});
    QVERIFY(sameIcon(shell.windowIcon()));
}

QTEST_MAIN(tst_ScreenLook)
#include "tst_screen_look.moc"
