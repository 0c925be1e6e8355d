/*
 * Drives the date editor the way a user and calling code would, through typed keys, arrow keys,
 * mouse clicks, the month picker and direct calls. Tests that depend on focus build a Screen, an
 * active window whose plain line edit gives the focus somewhere else to go, while several tests of
 * values alone use a bare editor. Without the day part the text is month/year and the date read
 * back is the first of that month. Many tests set or type a text and then compare the text, date,
 * colour or events that follow from it.
 */
#include "Exception.h"
#include "InhouseUtils.h"
#include "TDateEditPlus.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor clBlue(0, 0, 255);
const QColor clInfoBk(0xFF, 0xFF, 0xE1);

// A window with a plain edit before the month editor, as on a screen.
struct Screen
{
    // Declared first because members are initialised in order and both edits take its address as
    // their parent. The window owns them, so nothing here deletes them.
    QWidget window;
    QLineEdit *before = new QLineEdit(&window);
    TDateEditPlus *editor = new TDateEditPlus(&window);

    explicit Screen(bool showDia = false)
    {
        before->setObjectName(QStringLiteral("before"));
        editor->setObjectName(QStringLiteral("depMes"));
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(before);
        layout->addWidget(editor);
        editor->SetShowDia(showDia);
        editor->SetValidDateColor(clBlue);
        editor->SetColor(clInfoBk);
        window.show();
        window.activateWindow();
        // hasFocus() is true only inside the active window, so the focus checks would be
        // meaningless without this wait.
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }

    // Selecting everything first makes the keys replace the old entry instead of being added to
    // it. With empty keys only the focus and the selection change.
    void type(const QString &keys)
    {
        editor->lineEdit()->setFocus(Qt::TabFocusReason);
        editor->lineEdit()->selectAll();
        QTest::keyClicks(editor->lineEdit(), keys);
    }
};

} // namespace

class tst_DateEdit : public QObject
{
    Q_OBJECT
public slots:
    // Has to be a slot, because bindEvent() is given its name as a string.
    void exitHandler(QObject *sender) { exits << sender; }

private slots:
    void typedEntry_data();
    void typedEntry();
    void untouchedEditorIsEmpty();
    void checkValidDateRaisesWithFocusInEditor_data();
    void checkValidDateRaisesWithFocusInEditor();
    void checkValidDateAcceptsValidEntry();
    void stepping_data();
    void stepping();
    void steppingAnEmptyEditorStartsAtCurrentMonth();
    void datesCompareAsMonths_data();
    void datesCompareAsMonths();
    void colourShowsValidity_data();
    void colourShowsValidity();
    void monthPickerSetsPickedMonth();
    void showDiaKeepsDate();
    void buttonsTakeFocusOnlyWithFocusButton_data();
    void buttonsTakeFocusOnlyWithFocusButton();
    void onChangeFiresOnRealChangeOnly();
    void exitFiresWhenFocusLeavesEditor();

private:
    QList<QObject *> exits;
};

void tst_DateEdit::typedEntry_data()
{
    QTest::addColumn<bool>("showDia");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date");

    // Rows for the month/year form. A null QDate() marks an entry that must count as invalid;
    // typedEntry() takes the expected IsValidDate() from it as well.
    auto month = [](const char *name, const char *keys, const char *text, QDate date) {
        QTest::newRow(name) << false << QString::fromUtf8(keys) << QString::fromUtf8(text) << date;
    };
    month("december", "122025", "12/2025", QDate(2025, 12, 1));
    month("january", "012026", "01/2026", QDate(2026, 1, 1));
    // A typed separator lands on the one already in the mask, so both ways of typing give the same
    // text.
    month("separator typed too", "12/2025", "12/2025", QDate(2025, 12, 1));
    // The letters are dropped without using up a position: 1, 2 and 2025 remain and read as
    // 12/2025.
    month("letters kept out", "1a2b2025", "12/2025", QDate(2025, 12, 1));
    month("first year", "011900", "01/1900", QDate(1900, 1, 1));
    month("month 00", "002025", "00/2025", QDate());
    month("month 13", "132025", "13/2025", QDate());
    // One month below the lowest accepted entry, 01/1900. The text is still kept as typed; only
    // the date is refused.
    month("year before 1900", "121899", "12/1899", QDate());
    // Positions not yet filled come back as spaces, so the text keeps its full length: "12/20" is
    // followed by two blanks.
    month("year incomplete", "1220", "12/20  ", QDate());
    month("one month digit", "1", "1 /    ", QDate());
    month("nothing typed", "", "  /    ", QDate());

    // Rows for the form with the day, where the day must exist in its month: 29/02 passes in 2024,
    // a leap year, and fails in 2025.
    auto day = [](const char *name, const char *keys, const char *text, QDate date) {
        QTest::newRow(name) << true << QString::fromUtf8(keys) << QString::fromUtf8(text) << date;
    };
    day("day entry", "31122025", "31/12/2025", QDate(2025, 12, 31));
    day("leap day", "29022024", "29/02/2024", QDate(2024, 2, 29));
    day("no leap day", "29022025", "29/02/2025", QDate());
    day("april 31", "31042025", "31/04/2025", QDate());
    day("day 00", "00012025", "00/01/2025", QDate());
}

void tst_DateEdit::typedEntry()
{
    QFETCH(bool, showDia);
    QFETCH(QString, keys);
    QFETCH(QString, text);
    QFETCH(QDate, date);

    Screen screen(showDia);
    screen.type(keys);
    QCOMPARE(screen.editor->Text(), text);
    QCOMPARE(screen.editor->GetDate(), date);
    QCOMPARE(screen.editor->IsValidDate(), date.isValid());
}

void tst_DateEdit::untouchedEditorIsEmpty()
{
    Screen screen;
    // The text of an untouched editor is not zero-length: it still holds the blanks and the
    // separator, as the "nothing typed" row shows. EmptyString() has to treat that as empty.
    QVERIFY(EmptyString(screen.editor->Text()));
    screen.type(QStringLiteral("1"));
    QVERIFY(!EmptyString(screen.editor->Text()));
    // Setting a null string brings the editor back to the empty state after a digit was typed.
    screen.editor->SetText(QString());
    QVERIFY(EmptyString(screen.editor->Text()));
}

void tst_DateEdit::checkValidDateRaisesWithFocusInEditor_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("message");
    QTest::newRow("month 13") << QStringLiteral("132025") << QStringLiteral("Data inválida: 13/2025.");
    QTest::newRow("month 00") << QStringLiteral("002025") << QStringLiteral("Data inválida: 00/2025.");
    // With nothing entered the message leaves out the entry, rather than quoting a blank mask.
    QTest::newRow("empty") << QString() << QStringLiteral("Data inválida.");
}

void tst_DateEdit::checkValidDateRaisesWithFocusInEditor()
{
    QFETCH(QString, entry);
    QFETCH(QString, message);

    Screen screen;
    screen.type(entry);
    // The focus is moved away first, so the last check proves that CheckValidDate() brought it
    // back.
    screen.before->setFocus(Qt::TabFocusReason);
    QVERIFY(screen.before->hasFocus());

    // Stays empty if nothing is thrown, and then the comparison with the expected message fails.
    QString raised;
    try {
        screen.editor->CheckValidDate();
    } catch (const Exception &error) {
        raised = error.Message();
    }
    QCOMPARE(raised, message);
    QVERIFY(screen.editor->lineEdit()->hasFocus());
}

void tst_DateEdit::checkValidDateAcceptsValidEntry()
{
    Screen screen;
    screen.type(QStringLiteral("072025"));
    screen.before->setFocus(Qt::TabFocusReason);
    // An exception would leave the test function and fail it. A valid entry must also leave the
    // focus where it is.
    screen.editor->CheckValidDate();
    QVERIFY(screen.before->hasFocus());
}

void tst_DateEdit::stepping_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("expected");

    QTest::newRow("up key") << QStringLiteral("06/2025") << QStringLiteral("key up")
                            << QStringLiteral("07/2025");
    QTest::newRow("down key") << QStringLiteral("06/2025") << QStringLiteral("key down")
                              << QStringLiteral("05/2025");
    // The year follows the month in both directions: 12/2025 plus one month is 01/2026, and back
    // again.
    QTest::newRow("up into next year")
        << QStringLiteral("12/2025") << QStringLiteral("key up") << QStringLiteral("01/2026");
    QTest::newRow("down into last year")
        << QStringLiteral("01/2026") << QStringLiteral("key down") << QStringLiteral("12/2025");
    QTest::newRow("up button") << QStringLiteral("12/2025") << QStringLiteral("button up")
                               << QStringLiteral("01/2026");
    QTest::newRow("down button") << QStringLiteral("01/2026") << QStringLiteral("button down")
                                 << QStringLiteral("12/2025");
    // At either end of the range a step changes nothing; it neither wraps round nor empties the
    // editor.
    QTest::newRow("not below 1900") << QStringLiteral("01/1900") << QStringLiteral("key down")
                                    << QStringLiteral("01/1900");
    QTest::newRow("not above 9999") << QStringLiteral("12/9999") << QStringLiteral("key up")
                                    << QStringLiteral("12/9999");
}

void tst_DateEdit::stepping()
{
    QFETCH(QString, start);
    QFETCH(QString, how);
    QFETCH(QString, expected);

    Screen screen;
    screen.editor->SetText(start);
    screen.editor->lineEdit()->setFocus(Qt::TabFocusReason);
    // The final else branch serves the "button down" rows.
    if (how == QLatin1String("key up"))
        QTest::keyClick(screen.editor->lineEdit(), Qt::Key_Up);
    else if (how == QLatin1String("key down"))
        QTest::keyClick(screen.editor->lineEdit(), Qt::Key_Down);
    else if (how == QLatin1String("button up"))
        QTest::mouseClick(screen.editor->upButton(), Qt::LeftButton);
    else
        QTest::mouseClick(screen.editor->downButton(), Qt::LeftButton);
    QCOMPARE(screen.editor->Text(), expected);
}

void tst_DateEdit::steppingAnEmptyEditorStartsAtCurrentMonth()
{
    Screen screen;
    screen.editor->lineEdit()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(screen.editor->lineEdit(), Qt::Key_Up);
    const QDate today = QDate::currentDate();
    // The first step on an empty editor gives the current month itself, not the month after it,
    // although the key was Up.
    QCOMPARE(screen.editor->GetDate(), QDate(today.year(), today.month(), 1));
}

void tst_DateEdit::datesCompareAsMonths_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    // Only the sign counts: 0 for equal, 1 when the first date is later, -1 when it is earlier.
    QTest::addColumn<int>("order");

    QTest::newRow("same month") << QStringLiteral("03/2025") << QStringLiteral("03/2025") << 0;
    QTest::newRow("later month") << QStringLiteral("04/2025") << QStringLiteral("03/2025") << 1;
    QTest::newRow("earlier month") << QStringLiteral("02/2025") << QStringLiteral("11/2025") << -1;
    // Compared as text, "01/2026" would sort before "12/2025". This row and the next fail if the
    // month is weighed before the year.
    QTest::newRow("january after december") << QStringLiteral("01/2026") << QStringLiteral("12/2025") << 1;
    QTest::newRow("later month of an earlier year")
        << QStringLiteral("12/2024") << QStringLiteral("01/2025") << -1;
}

void tst_DateEdit::datesCompareAsMonths()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, order);

    TDateEditPlus a;
    TDateEditPlus b;
    a.SetShowDia(false);
    b.SetShowDia(false);
    a.SetText(first);
    b.SetText(second);
    const QDate da = a.GetDate();
    const QDate db = b.GetDate();
    QVERIFY(da.isValid() && db.isValid());
    // All three operators are checked on each row, and exactly one of them may hold.
    QCOMPARE(da == db, order == 0);
    QCOMPARE(da > db, order > 0);
    QCOMPARE(da < db, order < 0);
}

void tst_DateEdit::colourShowsValidity_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("valid");
    QTest::newRow("valid month") << QStringLiteral("05/2025") << true;
    QTest::newRow("invalid month") << QStringLiteral("13/2025") << false;
    QTest::newRow("incomplete") << QStringLiteral("05/20") << false;
    QTest::newRow("empty") << QString() << false;
}

void tst_DateEdit::colourShowsValidity()
{
    QFETCH(QString, entry);
    QFETCH(bool, valid);

    // An untouched line edit supplies the colour expected for invalid entries. It must differ from
    // clBlue, or the valid and invalid rows could not be told apart.
    const QColor normal = QLineEdit().palette().color(QPalette::Text);
    QVERIFY(normal != clBlue);
    Screen screen;
    screen.editor->SetText(QStringLiteral("01/2025")); // from valid, so a stale colour would show
    screen.editor->SetText(entry);
    const QPalette palette = screen.editor->lineEdit()->palette();
    QCOMPARE(palette.color(QPalette::Text), valid ? clBlue : normal);
    // The background from SetColor() has to survive each change of text colour, whatever the
    // validity.
    QCOMPARE(palette.color(QPalette::Base), clInfoBk);
}

void tst_DateEdit::monthPickerSetsPickedMonth()
{
    Screen screen;
    screen.editor->SetText(QStringLiteral("05/2025"));
    screen.editor->lineEdit()->setFocus(Qt::TabFocusReason);
    QTest::mouseClick(screen.editor->calendarButton(), Qt::LeftButton);

    QWidget *popup = QApplication::activePopupWidget();
    QVERIFY(popup);
    QCOMPARE(popup->objectName(), QStringLiteral("monthPicker"));
    auto *next = popup->findChild<QToolButton *>(QStringLiteral("nextYear"));
    auto *march = popup->findChild<QToolButton *>(QStringLiteral("month3"));
    QVERIFY(next && march);
    // Starting from 05/2025, the next-year button moves the picker to 2026 and has to leave it
    // open; the month button then sets 03/2026 and closes it.
    QTest::mouseClick(next, Qt::LeftButton);
    QTest::mouseClick(march, Qt::LeftButton);

    QTRY_VERIFY(!QApplication::activePopupWidget());
    QCOMPARE(screen.editor->Text(), QStringLiteral("03/2026"));
    QCOMPARE(screen.editor->GetDate(), QDate(2026, 3, 1));
}

void tst_DateEdit::showDiaKeepsDate()
{
    TDateEditPlus editor;
    editor.SetShowDia(false);
    editor.SetText(QStringLiteral("12/2025"));
    // The month form stands for the first of the month, so showing the day turns 12/2025 into
    // 01/12/2025. Hiding it again gives the old text back.
    editor.SetShowDia(true);
    QCOMPARE(editor.Text(), QStringLiteral("01/12/2025"));
    editor.SetShowDia(false);
    QCOMPARE(editor.Text(), QStringLiteral("12/2025"));
}

void tst_DateEdit::buttonsTakeFocusOnlyWithFocusButton_data()
{
    QTest::addColumn<bool>("focusButton");
    QTest::newRow("FocusButton false") << false;
    QTest::newRow("FocusButton true") << true;
}

void tst_DateEdit::buttonsTakeFocusOnlyWithFocusButton()
{
    QFETCH(bool, focusButton);

    QWidget window;
    auto *editor = new TDateEditPlus(&window);
    editor->FocusButton = focusButton;
    window.show();
    // Any policy other than NoFocus counts as taking focus, so the test does not tie the buttons
    // to a particular one.
    for (QToolButton *button : {editor->upButton(), editor->downButton(), editor->calendarButton()})
        QCOMPARE(button->focusPolicy() != Qt::NoFocus, focusButton);
}

void tst_DateEdit::onChangeFiresOnRealChangeOnly()
{
    TDateEditPlus editor;
    editor.SetShowDia(false);
    QList<QObject *> senders;
    editor.OnChange = [&](QObject *sender) { senders << sender; };
    editor.SetText(QStringLiteral("05/2025"));
    // Setting the same text again must not fire the event: the list below still holds one sender,
    // the editor itself.
    editor.SetText(QStringLiteral("05/2025"));
    QCOMPARE(senders, QList<QObject *>{&editor});
    // A step changes the text to 06/2025, so it fires the event just as SetText() does.
    editor.StepMonth(1);
    QCOMPARE(senders.size(), 2);
}

void tst_DateEdit::exitFiresWhenFocusLeavesEditor()
{
    Screen screen;
    exits.clear();
    QVERIFY(screen.editor->bindEvent("OnExit", this, "exitHandler"));
    // The slot exists, so the false result comes from the unknown event name alone.
    QVERIFY(!screen.editor->bindEvent("OnNoSuchEvent", this, "exitHandler"));

    screen.type(QStringLiteral("052025"));
    QTest::mouseClick(screen.editor->upButton(), Qt::LeftButton); // a part of the editor: not left
    QVERIFY(exits.isEmpty());
    screen.before->setFocus(Qt::BacktabFocusReason);
    // Comparing the whole list shows one single exit, with the editor as sender and not its inner
    // line edit.
    QCOMPARE(exits, QList<QObject *>{screen.editor});
}

QTEST_MAIN(tst_DateEdit)
#include "tst_inhouse_dateedit.moc"
