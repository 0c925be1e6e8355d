// The reasons the shared rule gives, which the server sends after "Nome de arquivo inválido: ", and
// the server's own entry point giving the same.
#include "ExportFileName.h"
#include "FileNameRule.h"

#include <QTest>

class tst_FileNameRule : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs a function with the one of the same name plus _data, and runs it once for each
    // row added there.
    void typedNames_data();
    void typedNames();
    void entryNames_data();
    void entryNames();
};

void tst_FileNameRule::typedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("problem");
    // An expected problem of {} is a null string, which compares equal to an empty one, so it
    // means the name is accepted. Tags are const char * while names and problems become QString,
    // read as UTF-8.
    const auto row = [](const char *tag, const QString &name, const QString &problem) {
        QTest::newRow(tag) << name << problem;
    };
    row("plain", "REDF0126.TXT", {});
    row("ends with a dot", "X.", {});
    row("Windows-1252 beyond Latin-1", "Preço€", {});
    row("colon", "a:b", "o caractere \":\" não é permitido");
    row("filtered character", "a,b", "o caractere \",\" não é permitido");
    row("device name", "CON", "o nome \"CON\" é reservado pelo sistema");
    row("device name with an extension", "nul.txt", "o nome \"nul.txt\" é reservado pelo sistema");
    row("port with a superscript digit", "COM¹", "o nome \"COM¹\" é reservado pelo sistema");
    // Both rows share one text because the prefix is matched without regard to case, and the
    // message quotes it in small letters even for ".REDF-x".
    const char *temporary = "o nome não pode começar com \".redf-\", reservado aos arquivos temporários";
    row("the server's temporary files", ".redf-AAAAAA.tmp", temporary);
    row("the temporary files in capitals", ".REDF-x", temporary);
    // The field's filter lets these through, and each names one plain file.
    row("hidden", ".perfil", {});
    row("a dot and a letter", ".x", {});
    row("two dots inside", "a..b", {});
    row("two dots first", "..a", {});
    row("a leading blank", " a", {});
    row("blanks alone", "  ", "o nome não pode ter só pontos e espaços");
    row("dot", ".", "o nome não pode ter só pontos e espaços");
    row("dot dot", "..", "o nome não pode ter só pontos e espaços");
    row("dots and blanks", ". .", "o nome não pode ter só pontos e espaços");
    row("device name with a blank before the extension", "aux .txt",
        "o nome \"aux .txt\" é reservado pelo sistema");
    // U+0142 has no place in Windows-1252, whereas the euro sign accepted above does.
    row("outside Windows-1252", QStringLiteral("nome\u0142"), "o caractere \"ł\" não é permitido");
    // The letters A to Q make 17, one over the limit of 16.
    row("seventeen characters", "ABCDEFGHIJKLMNOPQ", "o nome tem mais de 16 caracteres");
    // U+200B is a zero-width space. The message names no character, as quoting one that can't be
    // seen would tell the user nothing.
    row("format character", QStringLiteral("a\u200Bb"), "o nome contém um caractere de controle");
}

void tst_FileNameRule::typedNames()
{
    QFETCH(QString, name);
    QFETCH(QString, problem);
    QCOMPARE(FileNameRule::problem(name), problem);
    // The second entry point has to return the same text for the same name, so a change made to
    // only one of them fails here.
    QCOMPARE(ExportFileName::problem(name), problem);
}

void tst_FileNameRule::entryNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    // 255 ASCII letters take 255 bytes in UTF-8, exactly the limit.
    QTest::newRow("longer than a typed name") << QString(255, u'a') << true;
    QTest::newRow("filtered characters are the field's alone") << "a#b,c" << true;
    // ç takes two bytes in UTF-8: 128 of them make 256 bytes, one over, though the count of
    // characters is well under 255.
    QTest::newRow("over 255 bytes") << QString(128, u'ç') << false;
    QTest::newRow("colon") << "a:b" << false;
    QTest::newRow("device name") << "Aux.log" << false;
    // Entry names are stricter here than typed ones, where ".perfil" passes.
    QTest::newRow("hidden") << ".ssh" << false;
    QTest::newRow("two dots inside") << "a..b" << true;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("the temporary files") << ".redf-extract-abc" << false;
}

void tst_FileNameRule::entryNames()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    QCOMPARE(FileNameRule::entryProblem(name).isEmpty(), accepted);
}

QTEST_GUILESS_MAIN(tst_FileNameRule)
#include "tst_naming_filenamerule.moc"
