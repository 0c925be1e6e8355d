// Export refused by a check: one message, the check's own, and the focus in the check's field, whatever
// field held the focus when Export was pressed. A focus move made by the screen's own code runs no exit
// check; the user's own moves still do.
//
// On the offscreen platform the message boxes are observed through the dialog seam; on a real display
// (ctest's _xcb run under Xvfb) real modal boxes are shown and answered, as a user meets them.
#include "ScreenFixture.h"

#include "TDateEditPlus.h"
#include "TMessages.h"
#include "TfrmRedf.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// What the fields hold when Export is pressed.
struct Entries
{
    QString tax, company, registration, first, last, name;
};

// Every field but the first failing one holds something its own check refuses where it can, so an exit
// check run by mistake shows up as a second message.
Entries failingAt(const QString &check)
{
    Entries e{"", "88", "999", "03/2026", "01/2026", ""};
    const QStringList order{"tax empty",         "tax unknown",        "company empty",
                            "company unknown",   "registration empty", "registration unknown",
                            "first month empty", "last month empty",   "last month before the first",
                            "file name empty"};
    const qsizetype at = order.indexOf(check);
    Q_ASSERT(at >= 0);
    if (at >= 1)
        e.tax = "99";
    if (at >= 2)
        e.tax = "01", e.company = "";
    if (at >= 3)
        e.company = "88";
    if (at >= 4)
        e.company = "01", e.registration = "";
    if (at >= 5)
        e.registration = "999";
    if (at >= 6)
        e.registration = "111", e.first = "", e.last = "";
    if (at >= 7)
        e.first = "01/2026";
    if (at >= 8)
        e.first = "03/2026", e.last = "01/2026";
    if (at >= 9)
        e.first = "01/2026", e.last = "03/2026";
    return e;
}

bool realDisplay()
{
    return QGuiApplication::platformName() == QLatin1StringView("xcb");
}

// Answers each real message box with OK as soon as it is the active modal window, recording its text.
class BoxAnswerer : public QObject
{
public:
    explicit BoxAnswerer(QStringList &texts) : m_texts(texts)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box->property("answered").toBool())
                return;
            box->setProperty("answered", true);
            m_texts << box->text();
            box->button(QMessageBox::Ok)->click();
        });
        m_timer.start(5);
    }

private:
    QStringList &m_texts;
    QTimer m_timer;
};

} // namespace

class tst_ExportRefusals : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void oneMessageAndTheChecksFocus_data();
    void oneMessageAndTheChecksFocus();
    void userMovesAfterARefusalStillRunTheChecks_data();
    void userMovesAfterARefusalStillRunTheChecks();

private:
    void fill(const Entries &e);
    QStringList shown() const;
    void settleFocus(const QString &expected);

    std::unique_ptr<ScreenFixture> f;
    std::unique_ptr<BoxAnswerer> answerer;
    QStringList boxTexts;
    TfrmRedf *s = nullptr;
};

void tst_ExportRefusals::initTestCase()
{
    // The run under Xvfb must not fall back to another platform unnoticed.
    const QString expected = qEnvironmentVariable("REDF_EXPECT_PLATFORM");
    if (!expected.isEmpty())
        QCOMPARE(QGuiApplication::platformName(), expected);
}

void tst_ExportRefusals::init()
{
    f = std::make_unique<ScreenFixture>();
    QCOMPARE(f->setUp(QStringLiteral("QSQLITE"), 0), QString());
    s = f->open();
    QVERIFY2(s, qPrintable(f->lastError));
    if (realDisplay()) {
        f->showRealDialogs();
        boxTexts.clear();
        answerer = std::make_unique<BoxAnswerer>(boxTexts);
    }
    // Tax 01 asks for a state registration: this switches the registration field on.
    QCOMPARE(f->run({"type medCdImposto 01", "tab"}), QString());
    QVERIFY(s->edtNrInscricao->isEnabled());
    QCOMPARE(shown(), QStringList());
}

void tst_ExportRefusals::cleanup()
{
    answerer.reset();
    f.reset();
    s = nullptr;
}

QStringList tst_ExportRefusals::shown() const
{
    if (realDisplay())
        return boxTexts;
    QStringList texts;
    for (const auto &m : f->messages)
        texts << m.second;
    return texts;
}

// Written as code writes them: no focus moves, no exit checks.
void tst_ExportRefusals::fill(const Entries &e)
{
    s->medCdImposto->setText(e.tax);
    s->medCdEmpresa->setText(e.company); // empties the registration: set it afterwards
    s->edtNrInscricao->setText(e.registration);
    s->depMesInicial->SetText(e.first);
    s->depMesFinal->SetText(e.last);
    s->edtNmArquivo->setText(e.name);
}

// After a real box a window manager gives the window back its focus; Xvfb runs none, so do what it would.
void tst_ExportRefusals::settleFocus(const QString &expected)
{
    if (realDisplay()) {
        f->activate();
        QTRY_COMPARE(f->focusedName(), expected);
    }
    QCOMPARE(f->focusedName(), expected);
}

void tst_ExportRefusals::oneMessageAndTheChecksFocus_data()
{
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("focusBefore");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("focusAfter");

    const QList<std::array<const char *, 3>> checks{
        {"tax empty", "Impo_Inf", "medCdImposto"},
        {"tax unknown", "Impo_Cad", "medCdImposto"},
        {"company empty", "Empr_Inf", "medCdEmpresa"},
        {"company unknown", "Empr_Cad", "medCdEmpresa"},
        {"registration empty", "InscEsta_Inf", "edtNrInscricao"},
        {"registration unknown", "InscEsta_Cad", "edtNrInscricao"},
        {"first month empty", "DTINICIAL_INF", "depMesInicial"},
        {"last month empty", "DTFINAL", "depMesFinal"},
        {"last month before the first", "Dt_inv", "depMesInicial"},
        {"file name empty", "Arq_Inf", "edtNmArquivo"},
    };
    const QStringList fields{"medCdImposto",  "medCdEmpresa", "edtNrInscricao",
                             "depMesInicial", "depMesFinal",  "edtNmArquivo"};
    for (const auto &[check, key, focusAfter] : checks) {
        for (const QString &field : fields) {
            QTest::addRow("%s, focus in %s", check, qPrintable(field))
                << QString::fromLatin1(check) << field << QString::fromLatin1(key)
                << QString::fromLatin1(focusAfter);
        }
    }
}

void tst_ExportRefusals::oneMessageAndTheChecksFocus()
{
    QFETCH(QString, check);
    QFETCH(QString, focusBefore);
    QFETCH(QString, key);
    QFETCH(QString, focusAfter);

    QCOMPARE(f->step("focus " + focusBefore), QString()); // leaves the company field empty: its check passes
    fill(failingAt(check));
    QCOMPARE(shown(), QStringList());
    QCOMPARE(f->focusedName(), focusBefore);

    QCOMPARE(f->step(QStringLiteral("click sbtImportExport")), QString());

    settleFocus(focusAfter);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(shown(), QStringList{s->msgPadrao->Msg(key)});
}

void tst_ExportRefusals::userMovesAfterARefusalStillRunTheChecks_data()
{
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("focusBefore");
    QTest::addColumn<QStringList>("userSteps");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("focusAfter");

    // The field Export left without its check is checked when the user leaves it.
    QTest::newRow("company left by Export, then by Tab")
        << "tax empty"
        << "medCdEmpresa" << QStringList{"type medCdImposto 01", "focus medCdEmpresa", "tab"} << "Empr_Cad"
        << "medCdEmpresa";
    QTest::newRow("last month left by Export, then by a click")
        << "last month before the first"
        << "depMesFinal" << QStringList{"focus depMesFinal", "focus edtNmArquivo"} << "Dt_inv"
        << "depMesInicial";
    // The field Export put the focus in counts as entered: leaving it runs its check.
    QTest::newRow("tax reached by Export, left by Tab") << "tax unknown"
                                                        << "edtNmArquivo" << QStringList{"tab"} << "Impo_Cad"
                                                        << "medCdImposto";
    QTest::newRow("first month reached by Export, left by a click")
        << "first month empty"
        << "medCdEmpresa" << QStringList{"focus edtNmArquivo"} << "DTINICIAL_INF"
        << "depMesInicial";
}

void tst_ExportRefusals::userMovesAfterARefusalStillRunTheChecks()
{
    QFETCH(QString, check);
    QFETCH(QString, focusBefore);
    QFETCH(QStringList, userSteps);
    QFETCH(QString, key);
    QFETCH(QString, focusAfter);

    QCOMPARE(f->step("focus " + focusBefore), QString());
    fill(failingAt(check));
    QCOMPARE(f->step(QStringLiteral("click sbtImportExport")), QString());
    QCOMPARE(shown().size(), 1);

    QCOMPARE(f->run(userSteps), QString());

    settleFocus(focusAfter);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(shown().size(), 2);
    QCOMPARE(shown().at(1), s->msgPadrao->Msg(key));
}

QTEST_MAIN(tst_ExportRefusals)
#include "tst_screen_refusals.moc"
