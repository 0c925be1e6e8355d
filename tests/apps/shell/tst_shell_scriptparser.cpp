/*
 * Feeds single script lines to ScriptParser::parse and checks three outcomes: a command, a refusal
 * with an error text, and a line to skip. Each outcome has a table filled by a _data slot, and the
 * slot of the same name without _data runs once for each of its rows. Command rows go through
 * addCommand, whose values must follow the order of the columns. The rows share no state, so they
 * can be added or moved freely.
 */
#include "ScriptParser.h"

#include <QTest>

using Kind = ScriptCommand::Kind;

// Makes the enum known to QMetaType, which addColumn<Kind> and QFETCH need to store and check
// values of this type.
Q_DECLARE_METATYPE(ScriptCommand::Kind)

class tst_ScriptParser : public QObject
{
    Q_OBJECT
private slots:
    void parsesCommands_data();
    void parsesCommands();
    void refusesBadLines_data();
    void refusesBadLines();
    void skipsBlankAndCommentLines_data();
    void skipsBlankAndCommentLines();
};

namespace {

void addCommand(const char *row, const QString &line, Kind kind, const QStringList &names = {},
                const QString &text = {}, int pickRow = 0)
{
    // Values are matched to columns by position and type, so a new column means a change here as
    // well as in parsesCommands_data. The defaults fit a command without arguments: no names, no
    // text, row 0.
    QTest::newRow(row) << line << kind << names << text << pickRow;
}

} // namespace

void tst_ScriptParser::parsesCommands_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pickRow");

    addCommand("open", "open", Kind::Open);
    addCommand("close with trailing blanks", "close   ", Kind::Close);
    addCommand("minimize", "minimize", Kind::Minimize);
    addCommand("maximize with CRLF", "maximize\r\n", Kind::Maximize);
    addCommand("leading blanks", "   app", Kind::App);
    addCommand("tab", "tab", Kind::Tab);
    addCommand("focus", "focus medCdImposto", Kind::Focus, {"medCdImposto"});
    addCommand("clear", "clear edtNmArquivo", Kind::Clear, {"edtNmArquivo"});
    addCommand("click", "click\tsbtImportExport", Kind::Click, {"sbtImportExport"});
    addCommand("type rest of line", "type edtNmArquivo a*b", Kind::Type, {"edtNmArquivo"}, "a*b");
    // Blanks belong to the text once it has begun: the two between a and b and the two at the end
    // must all come back.
    addCommand("type keeps inner and trailing blanks", "type edtNmArquivo a  b  ", Kind::Type,
               {"edtNmArquivo"}, "a  b  ");
    // Only the first blank after the name separates; the second already belongs to the text, which
    // gives " x".
    addCommand("type text after the one separating blank", "type edtNmArquivo  x", Kind::Type,
               {"edtNmArquivo"}, " x");
    // The line break ends the line and is not part of the text, although trailing blanks are.
    addCommand("type text is not trimmed of a line break", "type medCdImposto 01\n", Kind::Type,
               {"medCdImposto"}, "01");
    addCommand("type month", "type depMesInicial 01/2024", Kind::Type, {"depMesInicial"}, "01/2024");
    addCommand("type JSON string", R"(type edtNmArquivo "a\"b\\c\td")", Kind::Type, {"edtNmArquivo"},
               "a\"b\\c\td");
    addCommand("type JSON string with accents and escapes", R"(type edtNmArquivo "Inscri\u00e7\u00e3o á")",
               Kind::Type, {"edtNmArquivo"}, QString::fromUtf8("Inscrição á"));
    // Typing an empty string is allowed, whereas shot refuses the same "" because it needs a file
    // name.
    addCommand("type JSON empty string", R"(type medCdImposto "")", Kind::Type, {"medCdImposto"}, "");
    addCommand("type JSON keeps blanks", R"(type edtNmArquivo " a ")", Kind::Type, {"edtNmArquivo"}, " a ");
    // The blank after the name is what makes this an empty text; the same line without it is
    // refused for having no text.
    addCommand("type empty rest after separator", "type medCdImposto ", Kind::Type, {"medCdImposto"}, "");
    addCommand("type unquoted text with a quote inside", R"(type edtNmArquivo a"b)", Kind::Type,
               {"edtNmArquivo"}, "a\"b");
    addCommand("paste", "paste edtNmArquivo x/y", Kind::Paste, {"edtNmArquivo"}, "x/y");
    addCommand("pick row", "pick btpImposto 3", Kind::Pick, {"btpImposto"}, {}, 3);
    // Cancel comes back as row 0. That value is free for it because a typed 0 is refused and real
    // rows start at 1.
    addCommand("pick cancel", "pick btpInscricao cancel", Kind::Pick, {"btpInscricao"}, {}, 0);
    addCommand("state all", "state", Kind::State);
    // Two blanks between names count as one separator, so three names come out and no empty one
    // among them.
    addCommand("state names", "state btpInscricao  medCdImposto Label3", Kind::State,
               {"btpInscricao", "medCdImposto", "Label3"});
    addCommand("shot", "shot run/redf.png", Kind::Shot, {}, "run/redf.png");
    addCommand("shot JSON path with blanks", R"(shot "/tmp/a b.png")", Kind::Shot, {}, "/tmp/a b.png");
}

void tst_ScriptParser::parsesCommands()
{
    QFETCH(QString, line);
    QFETCH(Kind, kind);
    QFETCH(QStringList, names);
    QFETCH(QString, text);
    QFETCH(int, pickRow);

    const ScriptParser::Result result = ScriptParser::parse(line);
    // The error is checked first, so a refused line shows the parser's own words and not a
    // mismatch in kind.
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    QVERIFY(!result.skip);
    QCOMPARE(result.command.kind, kind);
    QCOMPARE(result.command.names, names);
    // A null and an empty QString compare equal, so rows that leave the text out and rows that
    // expect an empty one are checked alike.
    QCOMPARE(result.command.text, text);
    QCOMPARE(result.command.pickRow, pickRow);
}

void tst_ScriptParser::refusesBadLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("reason"); // a part of the error text

    QTest::newRow("unknown command") << "press medCdImposto"
                                     << "comando desconhecido";
    QTest::newRow("command is case-sensitive") << "Open"
                                               << "comando desconhecido";
    QTest::newRow("open with argument") << "open now"
                                        << "não recebe argumento";
    QTest::newRow("app with argument") << "app x"
                                       << "não recebe argumento";
    QTest::newRow("focus without name") << "focus"
                                        << "precisa do nome de um controle";
    QTest::newRow("focus with two names") << "focus a b"
                                          << "recebe um só nome de controle";
    QTest::newRow("click with bad name") << "click 1abc"
                                         << "não é um nome de controle";
    QTest::newRow("type without text") << "type medCdImposto"
                                       << "precisa de um texto";
    QTest::newRow("type without name") << "type"
                                       << "precisa do nome de um controle";
    // After an opening quote the rest must be one whole JSON string; it is not taken as plain text
    // when the closing quote is missing.
    QTest::newRow("type unterminated JSON") << R"(type edtNmArquivo "abc)"
                                            << "uma só string JSON";
    QTest::newRow("type JSON with trailing junk") << R"(type edtNmArquivo "abc" x)"
                                                  << "uma só string JSON";
    // This would be valid between the brackets of a JSON array, but it holds two strings and is
    // refused like other trailing text.
    QTest::newRow("type two JSON strings") << R"(type edtNmArquivo "a", "b")"
                                           << "uma só string JSON";
    QTest::newRow("pick without row") << "pick btpImposto"
                                      << "não é um número";
    QTest::newRow("pick row zero") << "pick btpImposto 0"
                                   << "não é um número";
    QTest::newRow("pick negative row") << "pick btpImposto -1"
                                       << "não é um número";
    QTest::newRow("pick word") << "pick btpImposto first"
                               << "não é um número";
    QTest::newRow("pick extra argument") << "pick btpImposto 1 2"
                                         << "recebe um nome e uma linha";
    // One bad name refuses the whole line, even when a good one stands before it.
    QTest::newRow("state with bad name") << "state medCdImposto a-b"
                                         << "não é um nome de controle";
    QTest::newRow("shot without file") << "shot"
                                       << "precisa do nome de um arquivo";
    QTest::newRow("shot empty JSON file") << R"(shot "")"
                                          << "precisa do nome de um arquivo";
}

void tst_ScriptParser::refusesBadLines()
{
    QFETCH(QString, line);
    QFETCH(QString, reason);

    const ScriptParser::Result result = ScriptParser::parse(line);
    QVERIFY(!result.skip);
    // An empty reason would be found in any error, even an empty one, so each row must give some
    // words of the message.
    QVERIFY2(result.error.contains(reason), qPrintable(result.error));
}

void tst_ScriptParser::skipsBlankAndCommentLines_data()
{
    QTest::addColumn<QString>("line");

    QTest::newRow("empty") << "";
    QTest::newRow("line break only") << "\n";
    QTest::newRow("blanks and tab") << "  \t ";
    QTest::newRow("comment") << "# open the screen";
    QTest::newRow("indented comment") << "   #state";
    QTest::newRow("comment with CRLF") << "#x\r\n";
}

void tst_ScriptParser::skipsBlankAndCommentLines()
{
    QFETCH(QString, line);

    const ScriptParser::Result result = ScriptParser::parse(line);
    QVERIFY(result.skip);
    QVERIFY(result.error.isEmpty());
}

// Parsing a line needs no application object, so none is created. The .moc file is included
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_APPLESS_MAIN(tst_ScriptParser)
#include "tst_shell_scriptparser.moc"
