/*
 * Pins down, character by character, the text lines AutomationFormat builds from control states
 * and from observations such as messages, waits and lists. Every test is a table: a _data function
 * fills the rows and the function of the same name compares one row at a time. Quoting is tested
 * on jsonString alone first, then within whole lines. No widget is created; the states are written
 * out by hand.
 */
#include "AutomationFormat.h"

#include <QTest>

// Lets QTest carry a ControlState inside a QVariant; addColumn and QFETCH on that type need the
// declaration, and it has to come before their first use.
Q_DECLARE_METATYPE(ControlState)

class tst_AutomationFormat : public QObject
{
    Q_OBJECT
private slots:
    void jsonStringEscapesOnlyWhatJsonNeeds_data();
    void jsonStringEscapesOnlyWhatJsonNeeds();
    void stateLineHasFixedFieldsThenExtras_data();
    void stateLineHasFixedFieldsThenExtras();
    void observationLines_data();
    void observationLines();
};

void tst_AutomationFormat::jsonStringEscapesOnlyWhatJsonNeeds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected"); // UTF-8

    QTest::newRow("plain") << "Imposto" << QByteArray(R"("Imposto")");
    QTest::newRow("empty") << "" << QByteArray(R"("")");
    // The hex escapes spell ã in UTF-8, so the expected bytes do not depend on the source
    // encoding. An escape runs on while hex digits follow: here the o ends it, but a letter from a
    // to f would be swallowed.
    QTest::newRow("trailing blanks kept")
        << "Empresa não cadastrada.  " << QByteArray("\"Empresa n\xc3\xa3o cadastrada.  \"");
    QTest::newRow("accents stay UTF-8")
        << QString::fromUtf8("Inscrição Estadual") << QByteArray("\"Inscri\xc3\xa7\xc3\xa3o Estadual\"");
    QTest::newRow("quote and backslash") << R"(a"b\c)" << QByteArray(R"("a\"b\\c")");
    QTest::newRow("slash not escaped") << "a/b" << QByteArray(R"("a/b")");
    QTest::newRow("line break and tab") << "a\nb\tc" << QByteArray(R"("a\nb\tc")");
    QTest::newRow("other control character") << QString(QChar(0x01)) << QByteArray(R"("\u0001")");
    QTest::newRow("month editor blanks") << "  /    " << QByteArray(R"("  /    ")");
}

void tst_AutomationFormat::jsonStringEscapesOnlyWhatJsonNeeds()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);

    QCOMPARE(AutomationFormat::jsonString(text).toUtf8(), expected);
}

void tst_AutomationFormat::stateLineHasFixedFieldsThenExtras_data()
{
    QTest::addColumn<ControlState>("state");
    QTest::addColumn<QString>("expected");

    // The braces fill the fields in order: name, text, enabled, focused and the list of extras,
    // which is empty here.
    ControlState edit{"medCdImposto", "01", true, false, {}};
    QTest::newRow("edit") << edit << R"(state medCdImposto text="01" enabled=1 focused=0)";

    ControlState focused{"edtNmArquivo", "a b ", true, true, {}};
    QTest::newRow("focused with trailing blank")
        << focused << R"(state edtNmArquivo text="a b " enabled=1 focused=1)";

    ControlState label{"lblInscricao", QString::fromUtf8("Inscrição"), false, false, {}};
    QTest::newRow("disabled label") << label
                                    << QString::fromUtf8(
                                           R"(state lblInscricao text="Inscrição" enabled=0 focused=0)");

    ControlState lookup{"btpInscricao", "", false, false, {}};
    // An extra is a key, a value and a flag; true prints the value bare, as in dataSource=none,
    // while false quotes and escapes it.
    lookup.extras = {
        {"title", QString::fromUtf8("Inscrição"), false},
        {"emptyError", QString::fromUtf8("Não há inscrição cadastrada para a empresa informada."), false},
        {"dataSource", "none", true}};
    QTest::newRow("lookup button without data source")
        << lookup
        << QString::fromUtf8(
               R"(state btpInscricao text="" enabled=0 focused=0 title="Inscrição" )"
               R"(emptyError="Não há inscrição cadastrada para a empresa informada." dataSource=none)");

    ControlState quoted{
        "btpImposto", "", true, false, {{"title", "a\"b", false}, {"dataSource", "dtsImposto", true}}};
    QTest::newRow("extra value escaped, bare value not")
        << quoted << R"(state btpImposto text="" enabled=1 focused=0 title="a\"b" dataSource=dtsImposto)";
}

void tst_AutomationFormat::stateLineHasFixedFieldsThenExtras()
{
    QFETCH(ControlState, state);
    QFETCH(QString, expected);

    QCOMPARE(AutomationFormat::stateLine(state), expected);
}

void tst_AutomationFormat::observationLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");

    // The lines are built here, while the table is filled, so observationLines merely compares two
    // strings. Flags print as 0 or 1 and the cursor as a signed number, like -11 below.
    QTest::newRow("app before open") << AutomationFormat::appLine(0, false, false, 0)
                                     << "app screens=0 boIdCriado=0 frmRedf=0 cursor=0";
    QTest::newRow("app with hourglass")
        << AutomationFormat::appLine(1, true, true, -11) << "app screens=1 boIdCriado=1 frmRedf=1 cursor=-11";
    QTest::newRow("message") << AutomationFormat::messageLine("error",
                                                              QString::fromUtf8("Imposto não cadastrado. "))
                             << QString::fromUtf8(R"(message error "Imposto não cadastrado. ")");
    QTest::newRow("wait") << AutomationFormat::waitLine("Carregando dados do servidor...")
                          << R"(wait "Carregando dados do servidor...")";
    QTest::newRow("wait with empty caption is still shown")
        << AutomationFormat::waitLine(QStringLiteral("")) << R"(wait "")";
    // A null QString ends the wait, while the empty but non-null one above still prints a caption
    // as "". The two are equal under ==, so callers must take care which of them they pass.
    QTest::newRow("wait end") << AutomationFormat::waitLine(QString()) << "wait-end";
    QTest::newRow("list") << AutomationFormat::listLine(QString::fromUtf8("Inscrição Estadual"), 2)
                          << QString::fromUtf8(R"(list "Inscrição Estadual" 2)");
    QTest::newRow("row") << AutomationFormat::rowLine(1, {"0001", "Nome \"x\""})
                         << R"(row 1 "0001" "Nome \"x\"")";
    QTest::newRow("row of empty columns") << AutomationFormat::rowLine(12, {"", ""}) << R"(row 12 "" "")";
}

void tst_AutomationFormat::observationLines()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);

    QCOMPARE(line, expected);
}

QTEST_APPLESS_MAIN(tst_AutomationFormat)
#include "tst_shell_automationformat.moc"
