/*
 * Checks five free helper functions: a blank test for edited text, zero-padding of codes, the
 * first and the last day of a month, and the showing of an error message. The tests are
 * table-driven, with a _data slot giving the inputs and what to expect. The error message test
 * puts a DialogRecorder in place first and afterwards reads from it which dialogs were shown, so
 * MensErro() must run while the recorder is alive.
 */
#include "DialogRecorder.h"
#include "Exception.h"
#include "InhouseUtils.h"

#include <QTest>

class tst_InhouseUtils : public QObject
{
    Q_OBJECT

private slots:
    void emptyString_data();
    void emptyString();
    void ajusta_data();
    void ajusta();
    void priDiaMes_data();
    void priDiaMes();
    void ultDiaMes_data();
    void ultDiaMes();
    void mensErroShowsOnceThenAbortsWhenStopped_data();
    void mensErroShowsOnceThenAbortsWhenStopped();
};

void tst_InhouseUtils::emptyString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("empty");

    QTest::newRow("nothing") << "" << true;
    QTest::newRow("null") << QString() << true;
    QTest::newRow("masked code untouched") << "  " << true;
    QTest::newRow("one blank") << " " << true;
    // Blanks and slashes are what an edit mask leaves with nothing typed, so a text made of just
    // these counts as empty, and one digit among them is enough to make it an entry.
    QTest::newRow("month editor untouched") << "  /    " << true;
    QTest::newRow("day editor untouched") << "  /  /    " << true;
    QTest::newRow("one digit") << " 1" << false;
    QTest::newRow("digit after blanks") << "  1" << false;
    QTest::newRow("zero is an entry") << "0" << false;
    QTest::newRow("partial month") << "1 /    " << false;
    QTest::newRow("year only") << "  /2024" << false;
    QTest::newRow("full month") << "03/2024" << false;
    QTest::newRow("registration text") << "ISENTO" << false;
    // A tab is neither a blank nor a slash, so general whitespace trimming would give the wrong
    // answer here.
    QTest::newRow("tab is an entry") << "\t" << false;
}

void tst_InhouseUtils::emptyString()
{
    QFETCH(QString, text);
    QFETCH(bool, empty);
    QCOMPARE(EmptyString(text), empty);
}

void tst_InhouseUtils::ajusta_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("adjusted");

    QTest::newRow("one digit") << "1" << 2 << "01";
    QTest::newRow("blank then digit") << " 1" << 2 << "01";
    QTest::newRow("digit then blank") << "1 " << 2 << "01";
    QTest::newRow("already two digits") << "12" << 2 << "12";
    QTest::newRow("zero") << "0" << 2 << "00";
    QTest::newRow("leading zero kept") << "05" << 2 << "05";
    QTest::newRow("wider than width unchanged") << "123" << 2 << "123";
    QTest::newRow("empty stays empty") << "" << 2 << "";
    // With no digit left there is nothing to pad: the result is an empty text, not "00".
    QTest::newRow("blanks give empty") << "  " << 2 << "";
    QTest::newRow("other width") << "7" << 4 << "0007";
}

void tst_InhouseUtils::ajusta()
{
    QFETCH(QString, code);
    QFETCH(int, width);
    QFETCH(QString, adjusted);
    QCOMPARE(Ajusta(code, width), adjusted);
}

void tst_InhouseUtils::priDiaMes_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QDate>("first");

    QTest::newRow("mid month") << QDate(2024, 3, 17) << QDate(2024, 3, 1);
    QTest::newRow("already first") << QDate(2024, 1, 1) << QDate(2024, 1, 1);
    QTest::newRow("last of year") << QDate(2023, 12, 31) << QDate(2023, 12, 1);
    QTest::newRow("leap day") << QDate(2024, 2, 29) << QDate(2024, 2, 1);
    // A null date must come back null rather than turn into some real first of the month.
    QTest::newRow("invalid stays invalid") << QDate() << QDate();
}

void tst_InhouseUtils::priDiaMes()
{
    QFETCH(QDate, date);
    QFETCH(QDate, first);
    QCOMPARE(PriDiaMes(date), first);
}

void tst_InhouseUtils::ultDiaMes_data()
{
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("year");
    QTest::addColumn<QDate>("last");

    QTest::newRow("january") << 1 << 2023 << QDate(2023, 1, 31);
    QTest::newRow("april") << 4 << 2023 << QDate(2023, 4, 30);
    QTest::newRow("december") << 12 << 2023 << QDate(2023, 12, 31);
    QTest::newRow("february, common year") << 2 << 2023 << QDate(2023, 2, 28);
    QTest::newRow("february, leap year") << 2 << 2024 << QDate(2024, 2, 29);
    // 1900 divides by 100 but not by 400, so its February has 28 days; 2000 divides by 400 and has
    // 29.
    QTest::newRow("february, century not leap") << 2 << 1900 << QDate(1900, 2, 28);
    QTest::newRow("february, 400th year leap") << 2 << 2000 << QDate(2000, 2, 29);
    QTest::newRow("month 13 is invalid") << 13 << 2024 << QDate();
    QTest::newRow("month 0 is invalid") << 0 << 2024 << QDate();
}

void tst_InhouseUtils::ultDiaMes()
{
    QFETCH(int, month);
    QFETCH(int, year);
    QFETCH(QDate, last);
    QCOMPARE(UltDiaMes(quint16(month), quint16(year)), last);
}

void tst_InhouseUtils::mensErroShowsOnceThenAbortsWhenStopped_data()
{
    QTest::addColumn<bool>("stop");
    QTest::newRow("stop") << true;
    QTest::newRow("no stop") << false;
}

void tst_InhouseUtils::mensErroShowsOnceThenAbortsWhenStopped()
{
    QFETCH(bool, stop);
    DialogRecorder dialogs;
    bool aborted = false;
    try {
        MensErro(QStringLiteral("Imposto não cadastrado. "), stop);
    } catch (const EAbort &) {
        // A different exception would escape the test body and fail it, so aborted stands for
        // EAbort alone.
        aborted = true;
    }

    QCOMPARE(aborted, stop);
    // One entry proves the dialog was shown once, with its trailing blank kept, in both the stop
    // and the no-stop case. It also guards first() on the next line, since a mismatch returns
    // before it.
    QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("Imposto não cadastrado. ")});
    QCOMPARE(dialogs.shown.first().type, TMsgDlgType::mtError);
}

QTEST_GUILESS_MAIN(tst_InhouseUtils)
#include "tst_inhouse_utils.moc"
