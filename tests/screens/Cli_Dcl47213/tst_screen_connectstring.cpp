// Splitting the FTP connection string, and the file-name rules of the retrieval.
#include "FtpRetrieval.h"

#include <QTest>

// Pins two rules of FtpRetrieval that need neither a screen nor a server: how SeparaConnectString
// cuts a connection string into address, login, password and path, and which names isValidFileName
// accepts. Each _data method fills a table, and the method of the same name without the suffix
// runs once per row, fetching the columns by name. The rows share no state, so they can be added
// or reordered freely, but the expected list must keep the order address, login, password, path.
class tst_SeparaConnectString : public QObject
{
    Q_OBJECT
private slots:
    void splits_data();
    void splits();
    void fileNames_data();
    void fileNames();
};

void tst_SeparaConnectString::splits_data()
{
    QTest::addColumn<QString>("connectString");
    QTest::addColumn<QStringList>("expected"); // Address, Login, Password, Path

    const auto row = [](const char *tag, const QString &s, const QStringList &e) {
        QTest::newRow(tag) << s << e;
    };
    row("all four", "Address=ftp.example&Login=redf&Password=s3cr3t&Path=exports/",
        {"ftp.example", "redf", "s3cr3t", "exports/"});
    row("any order", "Path=p/&Password=x&Address=h&Login=l", {"h", "l", "x", "p/"});
    // Items end only at an ampersand or a line break. A blank does not end one, so everything
    // after the first equals sign, "h Login=l", becomes the address and the login stays empty.
    row("no ampersand: one item", "Address=h Login=l", {"h Login=l", "", "", ""});
    row("names in capitals", "ADDRESS=h&LOGIN=l", {"h", "l", "", ""});
    row("names in small letters", "address=h&password=x", {"h", "", "x", ""});
    // The name ends at the first equals sign. "Password=a=b==c" therefore gives the value
    // "a=b==c", and a password may hold equals signs itself.
    row("value with equals signs", "Password=a=b==c&Login=l", {"", "l", "a=b==c", ""});
    row("first of two wins", "Login=first&Login=second", {"", "first", "", ""});
    row("doubled and trailing ampersands", "&&Address=h&&Login=l&", {"h", "l", "", ""});
    row("item without equals", "Address&Login=l", {"", "l", "", ""});
    row("empty name", "=h&Login=l", {"", "l", "", ""});
    row("nothing trimmed", " Address=h&Login= l &Path=p ", {"", " l ", "", "p "});
    // CR LF gives two separators in a row. The empty item between them is skipped, as with doubled
    // ampersands.
    row("CR LF ends an item", "Address=h\r\nLogin=l&Path=p/", {"h", "l", "", "p/"});
    row("lone CR and lone LF end items", "Address=h\rLogin=l\nPassword=x", {"h", "l", "x", ""});
    row("unknown items ignored", "Port=2121&Address=h&Mode=pasv", {"h", "", "", ""});
    row("absent path", "Address=h&Login=l&Password=x", {"h", "l", "x", ""});
    row("empty string", "", {"", "", "", ""});
    row("address with port", "Address=127.0.0.1:2121", {"127.0.0.1:2121", "", "", ""});
    // No percent decoding takes place, so a password cannot carry an ampersand in encoded form:
    // "%26" arrives as those three characters.
    row("value escapes nothing", "Password=%26%3D", {"", "", "%26%3D", ""});
}

void tst_SeparaConnectString::splits()
{
    QFETCH(QString, connectString);
    QFETCH(QStringList, expected);
    // All four start with leftover text, so a part missing from the string must be actively
    // emptied. Had they started empty, an output left untouched would pass unnoticed.
    QString address = QStringLiteral("stale"), login = address, password = address, path = address;
    FtpRetrieval::SeparaConnectString(connectString, address, login, password, path);
    // The extra parentheses are needed: the preprocessor would take the commas inside the braces
    // as separators of macro arguments.
    QCOMPARE((QStringList{address, login, password, path}), expected);
}

void tst_SeparaConnectString::fileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "REDF0126" << true;
    QTest::newRow("dots and blanks") << "A.B C.txt" << true;
    QTest::newRow("accents") << "Relatório" << true;
    // One row for each refused character, set after a plain letter. "a*" must fail because of the
    // star, not because the name lacks an ordinary character.
    for (const QChar c : QStringLiteral("*\\/#!?@$%&+,"))
        QTest::newRow(qPrintable(QStringLiteral("refused ") + c)) << QStringLiteral("a") + c << false;
    QTest::newRow("tab") << "a\tb" << false;
    QTest::newRow("line feed") << "a\nb" << false;
    QTest::newRow("carriage return") << "a\r" << false;
    // What the extraction and the server would refuse, the screen refuses too.
    QTest::newRow("colon") << "a:b" << false;
    QTest::newRow("device name") << "CON" << false;
    QTest::newRow("device name, small letters, extension") << "nul.txt" << false;
    QTest::newRow("device name with blanks before the extension") << "aux .txt" << false;
    QTest::newRow("serial port") << "Com1.zip" << false;
    QTest::newRow("printer port") << "LPT9" << false;
    QTest::newRow("port number zero is no device") << "COM0" << true;
    QTest::newRow("longer word is no device") << "CONSOLE.txt" << true;
    QTest::newRow("the server's temporary files") << ".redf-AAAAAA.tmp" << false;
    QTest::newRow("hidden name") << ".perfil" << true;
    QTest::newRow("a dot and a letter") << ".x" << true;
    QTest::newRow("two dots") << "a..b" << true;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("blanks alone") << "   " << false;
    QTest::newRow("a blank and a dot") << " ." << false;
    QTest::newRow("ends with a dot") << "X." << true;
    QTest::newRow("sixteen characters") << "ABCDEFGHIJKLMNOP" << true;
    // With the row above this fixes the limit: 16 characters pass, 17 do not.
    QTest::newRow("seventeen characters") << "ABCDEFGHIJKLMNOPQ" << false;
    // The euro sign has a code in Windows-1252 but none in Latin-1, so a check against Latin-1
    // would wrongly refuse this name. The next row holds a letter found in neither.
    QTest::newRow("Windows-1252 beyond Latin-1") << "Preço€" << true;
    QTest::newRow("outside Windows-1252") << "nome\u0142" << false;
}

void tst_SeparaConnectString::fileNames()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(FtpRetrieval::isValidFileName(name), valid);
}

QTEST_GUILESS_MAIN(tst_SeparaConnectString)
#include "tst_screen_connectstring.moc"
