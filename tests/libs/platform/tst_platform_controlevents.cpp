/*
 * Drives real widgets with simulated keys, clicks and focus changes to fix when handlers attached
 * through ControlEvents run. An exit counts when the user leaves a control for another in the same
 * form, not when another window, popup or MDI form takes the focus or a form's own handler moves
 * it. The tests record senders or object names in lists and compare these with the expected
 * sequence, so an extra call fails as much as a missing one. Focus works only in an active window,
 * so tests that depend on it call activate first. DialogRecorder collects the messages that
 * failing handlers produce, except in the test that needs a real modal box.
 */
#include "ControlEvents.h"
#include "DialogRecorder.h"
#include "Exception.h"
#include "HandlerBinding.h"
#include "MessageDialog.h"
#include "TForm.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Returns false if the window doesn't become active in time, so callers wrap it in QVERIFY.
// Without an active window hasFocus stays false and the focus tests would have nothing to observe.
bool activate(QWidget *window)
{
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    return QTest::qWaitForWindowActive(window);
}

// A window with three edits and a button in tab order; every exit is logged by object name.
struct Fields
{
    Fields()
    {
        auto *layout = new QVBoxLayout(&window);
        // Goes through the addresses of the members so that the loop can assign them. The order of
        // creation, a, b, c and then the button, is also the tab order the tests rely on.
        for (QLineEdit **edit : {&a, &b, &c}) {
            *edit = new QLineEdit(&window);
            layout->addWidget(*edit);
        }
        // The names serve twice: the exit log records them, and data rows use them to find the
        // widgets.
        a->setObjectName(QStringLiteral("a"));
        b->setObjectName(QStringLiteral("b"));
        c->setObjectName(QStringLiteral("c"));
        button = new QPushButton(QStringLiteral("ok"), &window);
        button->setObjectName(QStringLiteral("button"));
        layout->addWidget(button);
        auto *label = new QLabel(QStringLiteral("&C"), &window); // Alt+C: the shortcut to c
        label->setBuddy(c);
        layout->addWidget(label);
        // The handler captures this, so a Fields object must stay where it was built; a copy or
        // move would leave the log pointing at the old one. A test may attach its own handler
        // later, which takes the place of this one for that control.
        for (QWidget *w : std::initializer_list<QWidget *>{a, b, c, button})
            ControlEvents::attachExit(w, [this](QObject *sender) { exits << sender->objectName(); });
    }

    // Parent of the controls, which are deleted along with it.
    QWidget window;
    QLineEdit *a;
    QLineEdit *b;
    QLineEdit *c;
    QPushButton *button;
    QStringList exits;
};

enum class Move { Tab, Backtab, Click, Shortcut, Program };

// Only Click and Program use the target. Tab and Backtab go wherever the tab order leads and
// Shortcut goes to c, so the caller has to name a target that agrees with that.
void moveFocus(QWidget *from, QWidget *to, Move how)
{
    switch (how) {
    case Move::Tab:
        QTest::keyClick(from, Qt::Key_Tab);
        break;
    case Move::Backtab:
        QTest::keyClick(from, Qt::Key_Backtab, Qt::ShiftModifier);
        break;
    case Move::Click:
        // The point lies near the top left corner of the target, in its own coordinates.
        QTest::mouseClick(to, Qt::LeftButton, {}, QPoint(5, 5));
        break;
    case Move::Shortcut:
        QTest::keyClick(from, Qt::Key_C, Qt::AltModifier);
        break;
    case Move::Program:
        to->setFocus();
        break;
    }
}

// A form's handlers, bound by name as a layout binds them: the click handler moves the focus.
class FormHandlers : public QObject
{
    Q_OBJECT
public:
    // Must be set before the first click, as the slot uses it without a check.
    QWidget *target = nullptr;
    bool failAfterMoving = false;

public slots:
    // Found by its name at run time, so renaming the slot means changing the string given to
    // HandlerBinding::notify too. The exception comes after the move, so the failure is handled
    // with the focus already on the target.
    void buttonClick(QObject *)
    {
        target->setFocus();
        if (failAfterMoving)
            throw Exception(QStringLiteral("Imposto deve ser informado. "));
    }
};

} // namespace

// Has to stand at global scope, as the macro specialises a Qt template; hence its place after the
// unnamed namespace.
Q_DECLARE_METATYPE(Move)

class tst_ControlEvents : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void leavingForAnotherControlIsAnExit_data();
    void leavingForAnotherControlIsAnExit();
    void otherWindowOrDialogIsNoExit();
    void popupIsNoExit();
    void anotherMdiFormIsNoExit();
    void compositeExitsAsAWhole();
    void controlFocusedDuringFailedExitDoesNotExit();
    void messageBoxInExitHandlerThenReturnToField();
    void controlFocusedBySuccessfulHandlerCountsAsEntered();
    void focusMovedByTheFormsCodeIsNoExit_data();
    void focusMovedByTheFormsCodeIsNoExit();
    void attachReplacesTheHandler();

    void changeOnlyOnRealChange_data();
    void changeOnlyOnRealChange();

    void keyPressFilter_data();
    void keyPressFilter();
    void keyPressIgnoresControlKeysAndShortcuts();

    void clickFires();
};

// Qt Test calls this by its name after each test function, and after each row of those with data.
void tst_ControlEvents::cleanup()
{
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty() ||
                std::none_of(QApplication::topLevelWidgets().cbegin(), QApplication::topLevelWidgets().cend(),
                             [](QWidget *w) { return w->isVisible(); }));
}

void tst_ControlEvents::leavingForAnotherControlIsAnExit_data()
{
    QTest::addColumn<Move>("how");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    // For the moves by key the target must be the real neighbour in tab order: b follows a, a
    // precedes b, and the button follows c.
    QTest::newRow("tab") << Move::Tab << "a"
                         << "b";
    QTest::newRow("backtab") << Move::Backtab << "b"
                             << "a";
    QTest::newRow("click") << Move::Click << "a"
                           << "c";
    QTest::newRow("shortcut") << Move::Shortcut << "a"
                              << "c";
    QTest::newRow("programmatic") << Move::Program << "c"
                                  << "a";
    QTest::newRow("tab to a button") << Move::Tab << "c"
                                     << "button";
}

void tst_ControlEvents::leavingForAnotherControlIsAnExit()
{
    QFETCH(Move, how);
    QFETCH(QString, from);
    QFETCH(QString, to);
    Fields f;
    QVERIFY(activate(&f.window));
    auto *source = f.window.findChild<QWidget *>(from);
    auto *target = f.window.findChild<QWidget *>(to);
    source->setFocus();
    QVERIFY(source->hasFocus());
    f.exits.clear(); // the window gave the first field the focus: reaching source may have left it

    moveFocus(source, target, how);

    QVERIFY(target->hasFocus());
    // One entry, the source: the target was only entered, and the controls in between, such as b
    // on the way from a to c, were never visited.
    QCOMPARE(f.exits, QStringList{from});
}

void tst_ControlEvents::otherWindowOrDialogIsNoExit()
{
    Fields f;
    QVERIFY(activate(&f.window));
    f.a->setFocus();

    // The dialog belongs to the form's window yet is a window of its own, so the focus leaves the
    // form without any of its controls being left for another.
    QDialog dialog(&f.window);
    auto *dialogEdit = new QLineEdit(&dialog);
    QVERIFY(activate(&dialog));
    dialogEdit->setFocus();
    QVERIFY(dialogEdit->hasFocus());
    QCOMPARE(f.exits, QStringList());

    // The same with a window that has no tie to the form.
    QWidget other;
    auto *otherEdit = new QLineEdit(&other);
    QVERIFY(activate(&other));
    otherEdit->setFocus();
    QCOMPARE(f.exits, QStringList());

    // Back in the form, the field still counts as entered: leaving it now is an exit.
    dialog.hide();
    other.hide();
    QVERIFY(activate(&f.window));
    // Activating a window gives the focus back to the widget that last had it there, which is why
    // a needs no setFocus here.
    QVERIFY(f.a->hasFocus());
    QTest::keyClick(f.a, Qt::Key_Tab);
    QCOMPARE(f.exits, QStringList{QStringLiteral("a")});
}

void tst_ControlEvents::popupIsNoExit()
{
    Fields f;
    QVERIFY(activate(&f.window));
    f.a->setFocus();
    // A popup, such as a drop-down list, takes the focus for a moment while the user is still at
    // work in the field.
    QWidget popup(&f.window, Qt::Popup);
    auto *popupEdit = new QLineEdit(&popup);
    popup.show();
    popupEdit->setFocus();
    // Waits for the focus to arrive; otherwise the empty log below could come from a popup that
    // never took it.
    QTRY_VERIFY(popupEdit->hasFocus());
    popup.close();
    QCOMPARE(f.exits, QStringList());
}

void tst_ControlEvents::anotherMdiFormIsNoExit()
{
    QMdiArea area;
    auto *first = new TForm;
    auto *second = new TForm;
    for (TForm *form : {first, second}) {
        form->SetFormStyle(TFormStyle::fsMDIChild);
        new QVBoxLayout(form);
        form->afterConstruction(&area);
        form->Show();
    }
    auto *firstEdit = new QLineEdit(first);
    auto *firstOther = new QLineEdit(first);
    auto *secondEdit = new QLineEdit(second);
    first->layout()->addWidget(firstEdit);
    first->layout()->addWidget(firstOther);
    second->layout()->addWidget(secondEdit);
    QStringList exits;
    // Only the first edit is watched, so every entry in the log is an exit from it.
    ControlEvents::attachExit(firstEdit, [&](QObject *) { exits << QStringLiteral("first"); });
    QVERIFY(activate(&area));
    firstEdit->setFocus();
    QVERIFY(firstEdit->hasFocus());

    // Both forms sit in the same top-level window, so no window is activated or deactivated here.
    // The exit has to be held back by noticing that the two edits belong to different forms.
    secondEdit->setFocus();
    QVERIFY(secondEdit->hasFocus());
    QCOMPARE(exits, QStringList());

    firstEdit->setFocus();
    firstOther->setFocus();
    // A single entry covers both moves away from the edit: going to the other form added none,
    // going to a neighbour in its own form added one.
    QCOMPARE(exits, QStringList{QStringLiteral("first")});
}

void tst_ControlEvents::compositeExitsAsAWhole()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *composite = new QWidget(&window);
    composite->setObjectName(QStringLiteral("composite"));
    auto *inner = new QVBoxLayout(composite);
    auto *part1 = new QLineEdit(composite);
    auto *part2 = new QPushButton(QStringLiteral("..."), composite);
    inner->addWidget(part1);
    inner->addWidget(part2);
    auto *outside = new QLineEdit(&window);
    layout->addWidget(composite);
    layout->addWidget(outside);
    QList<QObject *> senders;
    // The container is watched, though the focus is only ever on its parts. Moves between parts
    // must stay silent, and leaving the last one must report the container as sender, not the
    // part.
    ControlEvents::attachExit(composite, [&](QObject *sender) { senders << sender; });
    // A part added after the attach belongs to the control as well.
    auto *part3 = new QLineEdit(composite);
    inner->addWidget(part3);
    QVERIFY(activate(&window));

    // Covers the parts present at the attach, by Tab, and then the one added later, by setFocus.
    part1->setFocus();
    QTest::keyClick(part1, Qt::Key_Tab);
    QVERIFY(part2->hasFocus());
    part3->setFocus();
    QCOMPARE(senders.size(), 0);

    QTest::mouseClick(outside, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(outside->hasFocus());
    QCOMPARE(senders, QList<QObject *>{composite});
}

void tst_ControlEvents::controlFocusedDuringFailedExitDoesNotExit()
{
    // Records the message in place of a modal box, so MessageDlg returns without anyone answering
    // it.
    DialogRecorder dialogs;
    Fields f;
    bool targetHadFocus = false;
    // Replaces the logging handler of a, hence the entry made by hand. The one on b stays
    // attached, so a wrong exit of b would show up in the same log.
    ControlEvents::attachExit(f.a, [&](QObject *) {
        f.exits << QStringLiteral("a");
        MessageDlg(QStringLiteral("Imposto não cadastrado. "), TMsgDlgType::mtError);
        // As a desktop does around a box: the window loses the focus, then gets it back on b.
        QApplication::setActiveWindow(nullptr);
        QApplication::setActiveWindow(&f.window);
        // Noted here and checked after the key press, to prove that b really had the focus while
        // the exit of a was running. Otherwise the missing exit of b would prove nothing.
        targetHadFocus = f.b->hasFocus();
        f.a->setFocus(); // the check puts the focus back on its field
        Abort();
    });
    QVERIFY(activate(&f.window));
    f.a->setFocus();

    QTest::keyClick(f.a, Qt::Key_Tab);
    QVERIFY(targetHadFocus);
    QVERIFY(f.a->hasFocus());
    QCOMPARE(f.exits, QStringList{QStringLiteral("a")});
    QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("Imposto não cadastrado. ")});

    // The field got the focus back inside the handler: it is entered again, b never was.
    QTest::keyClick(f.a, Qt::Key_Tab);
    // The second Tab fails just like the first: a is logged twice, b not at all, and a second
    // message is recorded.
    QCOMPARE(f.exits, QStringList({QStringLiteral("a"), QStringLiteral("a")}));
    QCOMPARE(dialogs.shown.size(), 2);
}

void tst_ControlEvents::messageBoxInExitHandlerThenReturnToField()
{
    Fields f;
    // Answers the real box. MessageDlg blocks inside its own event loop, where this timer goes on
    // firing and presses Ok once a message box is the active modal widget. It has to be started
    // before the key press, since no code of the test runs while the box is open.
    QTimer answer;
    answer.setInterval(10);
    connect(&answer, &QTimer::timeout, this, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Ok)->click();
    });
    answer.start();
    ControlEvents::attachExit(f.a, [&](QObject *) {
        f.exits << QStringLiteral("a");
        MessageDlg(QStringLiteral("Imposto não cadastrado. "), TMsgDlgType::mtError); // a real modal box
        f.a->setFocus();
        Abort();
    });
    QVERIFY(activate(&f.window));
    f.a->setFocus();

    QTest::keyClick(f.a, Qt::Key_Tab);
    QCOMPARE(f.exits, QStringList{QStringLiteral("a")});
    // Nothing re-activates the window after the box on this platform.
    QVERIFY(activate(&f.window));
    QVERIFY(f.a->hasFocus());
    // Leaving again runs the handler and opens a second box, so the timer may be stopped only
    // after this.
    f.c->setFocus();
    QCOMPARE(f.exits, QStringList({QStringLiteral("a"), QStringLiteral("a")}));
    answer.stop();
}

void tst_ControlEvents::controlFocusedBySuccessfulHandlerCountsAsEntered()
{
    Fields f;
    // Tab takes the focus from a to b, and the handler sends it on to c. Only a is logged: b was
    // passed through and c has just been entered.
    ControlEvents::attachExit(f.a, [&](QObject *) {
        f.exits << QStringLiteral("a");
        f.c->setFocus();
    });
    QVERIFY(activate(&f.window));
    f.a->setFocus();
    QTest::keyClick(f.a, Qt::Key_Tab);
    QVERIFY(f.c->hasFocus());
    QCOMPARE(f.exits, QStringList{QStringLiteral("a")});

    QTest::keyClick(f.c, Qt::Key_Tab);
    // Leaving c is logged, so it counts as entered though the handler, not the user, put the focus
    // there.
    QCOMPARE(f.exits, QStringList({QStringLiteral("a"), QStringLiteral("c")}));
}

void tst_ControlEvents::focusMovedByTheFormsCodeIsNoExit_data()
{
    QTest::addColumn<bool>("fails");
    QTest::newRow("handler ends normally") << false;
    QTest::newRow("handler fails after moving") << true;
}

void tst_ControlEvents::focusMovedByTheFormsCodeIsNoExit()
{
    QFETCH(bool, fails);
    DialogRecorder dialogs;
    Fields f;
    FormHandlers handlers;
    handlers.target = f.c;
    handlers.failAfterMoving = fails;
    f.button->setFocusPolicy(Qt::NoFocus); // a toolbar button: clicking it leaves the focus in place
    // Bound by name, the handler runs as a form's own code would, and that is the case in which
    // moving the focus from a to c must not count as an exit.
    ControlEvents::attachClick(f.button, HandlerBinding::notify(&handlers, "buttonClick"));
    QVERIFY(activate(&f.window));
    f.a->setFocus();

    QTest::mouseClick(f.button, Qt::LeftButton);

    QVERIFY(f.c->hasFocus());
    QCOMPARE(f.exits, QStringList());
    // The exception doesn't reach the test: it ends as one recorded message, and the focus stays
    // on c.
    QCOMPARE(dialogs.shown.size(), fails ? 1 : 0);
    // The user leaving the field the handler reached is an exit; so is leaving the one it left.
    QTest::keyClick(f.c, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(f.exits, QStringList{QStringLiteral("c")});
    QVERIFY(f.b->hasFocus());
    // Goes on from b back to a. The exit of b is expected but not the point here, so the log is
    // cleared before a is left.
    QTest::keyClick(f.b, Qt::Key_Backtab, Qt::ShiftModifier);
    f.exits.clear();
    QTest::keyClick(f.a, Qt::Key_Tab);
    QCOMPARE(f.exits, QStringList{QStringLiteral("a")});
}

void tst_ControlEvents::attachReplacesTheHandler()
{
    Fields f;
    QStringList replaced;
    // Fields has already attached a logger to a. If both handlers ran, the old one would add an
    // entry to f.exits, which must stay empty.
    ControlEvents::attachExit(f.a, [&](QObject *) { replaced << QStringLiteral("new"); });
    QVERIFY(activate(&f.window));
    f.a->setFocus();
    QTest::keyClick(f.a, Qt::Key_Tab);
    QCOMPARE(replaced, QStringList{QStringLiteral("new")});
    QCOMPARE(f.exits, QStringList());
}

void tst_ControlEvents::changeOnlyOnRealChange_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("written");
    QTest::addColumn<int>("changes");
    QTest::newRow("same text") << QString() << "01"
                               << "01" << 0;
    QTest::newRow("new text") << QString() << "01"
                              << "02" << 1;
    QTest::newRow("empty to empty") << QString() << ""
                                    << "" << 0;
    // The mask takes up to two digits and fills free places with a blank. Writing "1" over "1" is
    // no change, whatever the filler does to the text on display.
    QTest::newRow("masked, same digits") << "00; "
                                         << "1"
                                         << "1" << 0;
    QTest::newRow("masked, new digits") << "00; "
                                        << "1"
                                        << "12" << 1;
}

void tst_ControlEvents::changeOnlyOnRealChange()
{
    QFETCH(QString, mask);
    QFETCH(QString, initial);
    QFETCH(QString, written);
    QFETCH(int, changes);
    QLineEdit edit;
    edit.setInputMask(mask);
    edit.setText(initial);
    QList<QObject *> senders;
    // Attached after the mask and the first text are set, so that neither is counted; only the
    // write below can call the handler.
    ControlEvents::attachChange(&edit, [&](QObject *sender) { senders << sender; });

    edit.setText(written);

    QCOMPARE(senders.size(), changes);
    if (changes)
        QCOMPARE(senders.first(), &edit);
}

using KeyHandler = std::function<void(QChar &)>;
Q_DECLARE_METATYPE(KeyHandler)

void tst_ControlEvents::keyPressFilter_data()
{
    QTest::addColumn<KeyHandler>("handler");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("errors");

    // Refuses by throwing, which costs one message per digit: "ab1c2" loses 1 and 2, leaving "abc"
    // and two errors.
    const KeyHandler refuseDigits = [](QChar &c) {
        if (c.isDigit())
            throw Exception(QStringLiteral("Caractere inválido"));
    };
    QTest::newRow("refused keys stay out, typing goes on") << refuseDigits << QString() << "ab1c2"
                                                           << "abc" << 2;
    QTest::newRow("refusal keeps the text") << refuseDigits << QString() << "7"
                                            << "" << 1;
    // Abort refuses the key as an exception does but shows no message, so no errors are expected.
    QTest::newRow("silent abort keeps the key out") << KeyHandler([](QChar &c) {
        if (c == QLatin1Char('/'))
            Abort();
    }) << QString() << "a/b"
                                                    << "ab" << 0;
    // The character is passed by reference, and setting it to null drops the key: of "axbx" only
    // "ab" is left.
    QTest::newRow("null char drops the key") << KeyHandler([](QChar &c) {
        if (c == QLatin1Char('x'))
            c = QChar();
    }) << QString() << "axbx"
                                             << "ab" << 0;
    QTest::newRow("changed char is typed instead")
        << KeyHandler([](QChar &c) { c = c.toUpper(); }) << QString() << "nome"
        << "NOME" << 0;
    // The handler's result passes through the mask like a typed key. From "o12", o becomes 0 and
    // fits, 1 becomes z and is refused by the mask, and 2 goes in unchanged: "02".
    QTest::newRow("changed char still meets the mask") << KeyHandler([](QChar &c) {
        if (c == QLatin1Char('o'))
            c = QLatin1Char('0');
        else if (c == QLatin1Char('1'))
            c = QLatin1Char('z');
    }) << "00; "
                                                       << "o12"
                                                       << "02" << 0;
}

void tst_ControlEvents::keyPressFilter()
{
    QFETCH(KeyHandler, handler);
    QFETCH(QString, mask);
    QFETCH(QString, typed);
    QFETCH(QString, text);
    QFETCH(int, errors);
    DialogRecorder dialogs;
    QLineEdit edit;
    edit.setInputMask(mask);
    QList<QObject *> senders;
    ControlEvents::attachKeyPress(&edit, [&](QObject *sender, QChar &c) {
        // Recorded before the handler runs, as it may throw, so refused keys are counted too.
        senders << sender;
        handler(c);
    });
    QVERIFY(activate(&edit));

    QTest::keyClicks(&edit, typed);

    QCOMPARE(edit.text(), text);
    QCOMPARE(dialogs.shown.size(), errors);
    // One call for each typed character, refused or not, with the edit itself as sender.
    QCOMPARE(senders.size(), typed.size());
    QVERIFY(std::all_of(senders.cbegin(), senders.cend(), [&](QObject *s) { return s == &edit; }));
}

void tst_ControlEvents::keyPressIgnoresControlKeysAndShortcuts()
{
    QLineEdit edit;
    int calls = 0;
    // Refuses whatever reaches it, so a key wrongly passed to the handler would raise the count
    // and also fail to do its work in the edit.
    ControlEvents::attachKeyPress(&edit, [&](QObject *, QChar &) {
        ++calls;
        throw Exception(QStringLiteral("recusado"));
    });
    DialogRecorder dialogs;
    QVERIFY(activate(&edit));
    edit.setText(QStringLiteral("abc"));

    QTest::keyClick(&edit, Qt::Key_Backspace);
    QCOMPARE(edit.text(), QStringLiteral("ab"));
    QTest::keyClick(&edit, Qt::Key_Left);
    // The selection also shows that the shortcut did its work, and that no letter a was typed.
    QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier); // select all
    QCOMPARE(edit.selectedText(), QStringLiteral("ab"));
    QTest::keyClick(&edit, Qt::Key_Delete);
    QCOMPARE(edit.text(), QString());
    QCOMPARE(calls, 0);
}

void tst_ControlEvents::clickFires()
{
    QPushButton button;
    QList<QObject *> senders;
    // If this first handler survived the second attach, it would leave null pointers among the
    // senders.
    ControlEvents::attachClick(&button, [&](QObject *) { senders << nullptr; });
    ControlEvents::attachClick(&button, [&](QObject *sender) { senders << sender; });
    QVERIFY(activate(&button));
    QTest::mouseClick(&button, Qt::LeftButton);
    button.click();
    // Two entries, one from the mouse and one from click() in code, so both ways reach the handler
    // exactly once.
    QCOMPARE(senders, QList<QObject *>({&button, &button}));
}

QTEST_MAIN(tst_ControlEvents)
#include "tst_platform_controlevents.moc"
