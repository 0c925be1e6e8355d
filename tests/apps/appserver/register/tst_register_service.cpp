// GetRegistro against a real company database: SQLite always, PostgreSQL when the test
// environment provides a cluster (REDF_PG_*).
#include "DatabaseConnection.h"
#include "EngineColumn.h"
#include "RegisterRepository.h"
#include "RegistroService.h"
#include "TestDatabase.h"
#include "TestFiles.h"
#include "ZipContents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

// Rows of the test's own beside the demo data: a company whose register is known byte for byte, and one
// whose parameters lack the CNPJ.
const char kFixture[] = R"SQL(
INSERT INTO IMPOSTO (CDIMPOSTO, SGIMPOSTO, NMIMPOSTO, IDORGARRECAD) VALUES ('91', 'TESTE', 'Imposto estadual de teste', 'E');
INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA) VALUES ('07', 'Comércio Ação Ltda');
INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA) VALUES ('08', 'Empresa Sem CNPJ');
INSERT INTO INSCRESTAD (CDEMPRESA, CDINSCESTA, NRINSJURIEST) VALUES ('07', 'IE-07A', NULL);
INSERT INTO INSCRESTAD (CDEMPRESA, CDINSCESTA, NRINSJURIEST) VALUES ('07', 'IE-07B', NULL);
INSERT INTO INSCRESTAD (CDEMPRESA, CDINSCESTA, NRINSJURIEST) VALUES ('07', 'IE?''07 ?', NULL);
INSERT INTO PARAMREDF (CDEMPRESA, NRCNPJ, NMRESPONSAVEL, NRTELEFONE, SGUF, NMMUNICIPIO, IDVERSAO)
VALUES ('07', '12.345.678/0001-95', 'José Conceição', '(11) 3456-7890', 'SP', 'São Paulo', '001');
INSERT INTO PARAMREDF (CDEMPRESA, NRCNPJ, NMRESPONSAVEL, NRTELEFONE, SGUF, NMMUNICIPIO, IDVERSAO)
VALUES ('08', '  ', 'Fulano', NULL, 'SP', 'Santos', '001');
INSERT INTO DOCFISCAL (CDEMPRESA, CDSERIE, NRDOCUMENTO, CDINSCRICAO, DTEMISSAO, NRCNPJCPF, VLTOTAL, VLBASE, VLIMPOSTO)
VALUES ('07', 'A1', 123456789, 'IE-07A', '2026-02-28', '123.456.789-09', 1234567890123.45, 1000.00, 180.00);
INSERT INTO DOCFISCAL (CDEMPRESA, CDSERIE, NRDOCUMENTO, CDINSCRICAO, DTEMISSAO, NRCNPJCPF, VLTOTAL, VLBASE, VLIMPOSTO)
VALUES ('07', '1', 12, 'IE-07A', '2026-01-05', '98.765.432/0001-10', 0.29, 0.29, 0.05);
INSERT INTO DOCFISCAL (CDEMPRESA, CDSERIE, NRDOCUMENTO, CDINSCRICAO, DTEMISSAO, NRCNPJCPF, VLTOTAL, VLBASE, VLIMPOSTO)
VALUES ('07', '1', 11, 'IE-07A', '2026-01-05', NULL, 10.10, 0, 0);
INSERT INTO DOCFISCAL (CDEMPRESA, CDSERIE, NRDOCUMENTO, CDINSCRICAO, DTEMISSAO, NRCNPJCPF, VLTOTAL, VLBASE, VLIMPOSTO)
VALUES ('07', '1', 13, 'IE-07B', '2026-01-06', '98765432000110', 1.00, 1.00, 0.18);
INSERT INTO DOCFISCAL (CDEMPRESA, CDSERIE, NRDOCUMENTO, CDINSCRICAO, DTEMISSAO, NRCNPJCPF, VLTOTAL, VLBASE, VLIMPOSTO)
VALUES ('07', '1', 14, 'IE-07A', '2025-12-31', '98765432000110', 2.00, 2.00, 0.36);
INSERT INTO DOCFISCAL (CDEMPRESA, CDSERIE, NRDOCUMENTO, CDINSCRICAO, DTEMISSAO, NRCNPJCPF, VLTOTAL, VLBASE, VLIMPOSTO)
VALUES ('07', '1', 15, 'IE-07A', '2026-04-01', '98765432000110', 3.00, 3.00, 0.54);
INSERT INTO DOCFISCAL (CDEMPRESA, CDSERIE, NRDOCUMENTO, CDINSCRICAO, DTEMISSAO, NRCNPJCPF, VLTOTAL, VLBASE, VLIMPOSTO)
VALUES ('07', '2', 1, 'IE-07A', '2026-03-31', '11222333000181', 500.00, 500.00, 90.00);
INSERT INTO DOCFISCAL (CDEMPRESA, CDSERIE, NRDOCUMENTO, CDINSCRICAO, DTEMISSAO, NRCNPJCPF, VLTOTAL, VLBASE, VLIMPOSTO)
VALUES ('07', '3', 5, 'IE?''07 ?', '2026-01-07', NULL, 1.00, 1.00, 0.18);
)SQL";

QByteArray blanks(int n)
{
    return QByteArray(n, ' ');
}

// The default period is the first quarter of 2026. The fixture's documents of 2025-12-31 and
// 2026-04-01 lie one day outside it on either side, so an off-by-one in the period's bounds would
// change the register.
RegistroRequest request(const QString &imposto, const QString &empresa, const QString &inscricao,
                        const QString &nome, QDate first = QDate(2026, 1, 1), QDate last = QDate(2026, 3, 31))
{
    return RegistroRequest{imposto, empresa, inscricao, first, last, nome};
}

// Hidden and system entries are listed too, so a leftover temporary file cannot escape the checks
// and the archive of a name like ".x" is seen. The order by name makes the list comparable as it
// stands, and a folder that does not exist gives an empty list.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                  QDir::Name);
}

} // namespace

class tst_RegistroService : public QObject
{
    Q_OBJECT

private:
    EngineColumn m_engines{QStringLiteral("registro")};
    // The engine's database for the current data row. It is null until init has selected one, so
    // the helpers below may be called only from within a test.
    EngineDatabase *m_db = nullptr;
    // Taken again from m_db before each data row. Tests that need other settings change a copy of
    // it.
    DatabaseSettings m_settings;

    bool postgres() const { return m_db->postgres(); }

    // Returns an empty text on success, otherwise the first error. The fixture runs only after the
    // demo scripts succeeded, because it inserts into the tables they set up.
    static QString loadDatabase(EngineDatabase &db)
    {
        const QString error = db.create(TestDatabase::serverDemoScripts());
        return error.isEmpty() ? db.runText(QString::fromUtf8(kFixture)) : error;
    }

    // Builds a new service at each call, so generations made through generate share no service
    // object. The concurrency test calls this once and shares the result on purpose.
    std::unique_ptr<RegistroService> service(bool plainFile = false) const
    {
        RegisterOptions options;
        options.plainFile = plainFile;
        return std::make_unique<RegistroService>(m_settings, options);
    }

    // One generation into folder, as the server asks for it.
    QString generate(const QString &folder, const RegistroRequest &r, bool plainFile = false) const
    {
        // Only the folder is set: without a progress or cancelled function the generation has to
        // run to its end on its own.
        GenerationControl control;
        control.folder = folder;
        return service(plainFile)->GetRegistro(r, control);
    }

    // The register as its archive holds it; empty when the archive is not one entry of that name.
    static QByteArray registerIn(const QString &folder, const QString &name)
    {
        QString error;
        const QList<ZipEntry> entries =
            ZipContents::read(folder + u'/' + name + QStringLiteral(".zip"), &error);
        // All failures fold into an empty array. A test comparing two registers must therefore
        // make sure that one of them has content, or two failures would pass as equal.
        if (!error.isEmpty() || entries.size() != 1 || entries.first().name != name)
            return QByteArray();
        return entries.first().data;
    }

    // Builds the path and creates nothing. Several tests hand such a path straight to a generation
    // and expect "OK", so they also rely on the generation creating its folder.
    QString folder(const QString &name) const { return m_db->folder() + u'/' + name; }

    // Count and totals of a register as the database sums them, to hold the trailer against.
    QByteArray expectedTrailer(const QString &empresa, const QString &first, const QString &last)
    {
        // Each amount becomes whole cents before the sum, so no binary fraction piles up. The
        // ROUND matters: as a double, 0.29 * 100 is slightly below 29 and a bare cast would give
        // 28. The query does not filter by registration, so the result fits only registers that
        // were asked for with an empty one.
        QSqlQuery q(m_db->database());
        q.prepare(QStringLiteral("SELECT COUNT(*), SUM(CAST(ROUND(VLTOTAL * 100) AS BIGINT)), "
                                 "SUM(CAST(ROUND(VLBASE * 100) AS BIGINT)), "
                                 "SUM(CAST(ROUND(VLIMPOSTO * 100) AS BIGINT)) FROM DOCFISCAL "
                                 "WHERE CDEMPRESA = ? AND DTEMISSAO >= ? AND DTEMISSAO <= ?"));
        q.addBindValue(empresa);
        q.addBindValue(first);
        q.addBindValue(last);
        // The error text is returned in the trailer's place, so the caller's comparison fails and
        // prints the reason.
        if (!q.exec() || !q.next())
            return "query failed: " + q.lastError().text().toUtf8();
        // The record is "99", a count of 9 digits and three sums of 18, zero-filled on the left.
        // Without documents the sums are NULL, which turn into empty arrays and so into zeros.
        return "99" + q.value(0).toByteArray().rightJustified(9, '0') +
               q.value(1).toByteArray().rightJustified(18, '0') +
               q.value(2).toByteArray().rightJustified(18, '0') +
               q.value(3).toByteArray().rightJustified(18, '0') + "\r\n";
    }

private slots:
    // Rows added here are Qt Test's global data: the test functions run once per engine row,
    // combined with the rows of their own _data function.
    void initTestCase_data() { PgCluster::addEngineRows(); }

    void initTestCase()
    {
        const QString error = m_engines.create(loadDatabase);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void init()
    {
        // Runs before each data row, not once per function. The settings must follow the
        // selection, or the service would generate from the previous engine's database while the
        // helpers query the new one.
        REDF_SELECT_ENGINE(m_engines, m_db);
        m_settings = m_db->settings<DatabaseSettings>();
    }

    // Clears libpq's connection options from the environment, where they would reach any
    // connection opened later in this process.
    void cleanupTestCase() { qunsetenv("PGOPTIONS"); }

    void answers_data()
    {
        // A row pairs a request with the exact answer, which is "OK" or the text the client gets.
        // Unless a row gives its own dates, it asks for the first quarter of 2026.
        QTest::addColumn<RegistroRequest>("req");
        QTest::addColumn<QString>("answer");
        const QString ok = QStringLiteral("OK");
        QTest::newRow("demo company with documents") << request("01", "01", "110042490114", "REDF01") << ok;
        QTest::newRow("every registration of the company") << request("01", "01", "", "REDF01") << ok;
        QTest::newRow("municipal registration") << request("02", "05", "98765", "REDF05") << ok;
        // The same registration is used with company 01 above. Here it accompanies another company
        // and a federal tax, and the answer must still be "OK": it is neither looked up nor used
        // to narrow the documents down to none.
        QTest::newRow("federal tax ignores a leftover registration")
            << request("03", "04", "110042490114", "REDF04") << ok;
        QTest::newRow("dots in the name") << request("01", "01", "", "A.B.C") << ok;
        // Names made of dots and spaces alone are refused further down. One other character is
        // enough to make a name valid, wherever its dots stand.
        QTest::newRow("name ending in a dot") << request("01", "01", "", "X.") << ok;
        QTest::newRow("hidden name") << request("01", "01", "", ".x") << ok;
        QTest::newRow("two dots inside the name") << request("01", "01", "", "a..b") << ok;
        QTest::newRow("accented name with a blank") << request("01", "01", "", "relatório 2026") << ok;
        // Sixteen characters is the longest name accepted; the row with 17 below holds the other
        // side of the limit.
        QTest::newRow("name of 16 characters") << request("01", "01", "", "ABCDEFGHIJKLMNOP") << ok;

        QTest::newRow("demo company without parameters")
            << request("02", "02", "3.456.789-0", "REDF02") << QStringLiteral("PARAM");
        // The fixture stores two blanks as this company's CNPJ, so a blank value has to count as
        // missing, with the same answer as a company that has no parameters.
        QTest::newRow("parameters without a CNPJ")
            << request("03", "08", "", "REDF08") << QStringLiteral("PARAM");

        QTest::newRow("no such company")
            << request("01", "99", "", "REDF99") << QStringLiteral("Empresa não cadastrada: 99.");
        QTest::newRow("no such tax") << request("98", "01", "", "REDF01")
                                     << QStringLiteral("Imposto não cadastrado: 98.");
        // The period covers whole months, so the message names it by month and year. No
        // registration was asked for, so none is mentioned.
        QTest::newRow("no documents in the period")
            << request("01", "03", "", "REDF03")
            << QStringLiteral("Não há documentos fiscais da empresa 03 no período de 01/2026 a 03/2026.");
        // This company has documents in the quarter, but none of this registration in March, and
        // the message names the registration that narrowed the search.
        QTest::newRow("no documents of the registration")
            << request("01", "01", "110042490220", "REDF01", QDate(2026, 3, 1), QDate(2026, 3, 31))
            << QStringLiteral(
                   "Não há documentos fiscais da empresa 01, inscrição 110042490220, no período de "
                   "03/2026 a 03/2026.");
        // The bounds do not fall on the first and last day of a month, so the message gives full
        // dates: "01/2026 a 01/2026" would claim the whole of January had been searched.
        QTest::newRow("no documents in part of a month")
            << request("01", "01", "", "REDF01", QDate(2026, 1, 10), QDate(2026, 1, 20))
            << QStringLiteral(
                   "Não há documentos fiscais da empresa 01 no período de 10/01/2026 a 20/01/2026.");
        QTest::newRow("state registration of another company")
            << request("01", "01", "0960123456", "REDF01")
            << QStringLiteral("Inscrição estadual 0960123456 não cadastrada para a empresa 01.");
        // The tax decides which kind of registration is looked up and the word in the message:
        // "estadual" under tax 01 above, "municipal" under tax 02 here.
        QTest::newRow("state registration under a municipal tax")
            << request("02", "05", "1234567890123456", "REDF05")
            << QStringLiteral("Inscrição municipal 1234567890123456 não cadastrada para a empresa 05.");
        // Both days are valid and the company has documents, so the order of the dates is the one
        // thing left to refuse.
        QTest::newRow("period that runs backwards")
            << request("01", "01", "", "REDF01", QDate(2026, 3, 1), QDate(2026, 1, 31))
            << QStringLiteral("Período inválido: a data inicial é posterior à data final.");

        // The rest of the request is the one answered "OK" above, so the name alone decides these
        // rows. The lambda adds the common opening and the final stop, and why is the part between
        // them.
        const auto badName = [](const char *tag, const QString &name, const QString &why) {
            QTest::newRow(tag) << request("01", "01", "", name)
                               << QStringLiteral("Nome de arquivo inválido: ") + why + u'.';
        };
        const QString dots = QStringLiteral("o nome não pode ter só pontos e espaços");
        // The slash is what gets reported, although the name also begins with dots: the rule about
        // dots applies to names that hold nothing but dots and spaces.
        badName("parent folder", QStringLiteral("../x"), QStringLiteral("o caractere \"/\" não é permitido"));
        badName("dot dot", QStringLiteral(".."), dots);
        badName("dot", QStringLiteral("."), dots);
        badName("slash", QStringLiteral("a/b"), QStringLiteral("o caractere \"/\" não é permitido"));
        badName("backslash", QStringLiteral("a\\b"), QStringLiteral("o caractere \"\\\" não é permitido"));
        badName("filtered character", QStringLiteral("a*b"),
                QStringLiteral("o caractere \"*\" não é permitido"));
        badName("empty", QString(), QStringLiteral("o nome não foi informado"));
        badName("17 characters", QStringLiteral("ABCDEFGHIJKLMNOPQ"),
                QStringLiteral("o nome tem mais de 16 caracteres"));
        // The message does not quote the character, unlike the ones for a slash or an asterisk,
        // since a line break would split the answer.
        badName("control character", QStringLiteral("a\nb"),
                QStringLiteral("o nome contém um caractere de controle"));
        // Windows-1252 has no place for U+0142, whereas the accented name accepted above fits it.
        badName("outside Windows-1252", QStringLiteral("nome\u0142"),
                QStringLiteral("o caractere \"ł\" não é permitido"));
    }

    void answers()
    {
        QFETCH(RegistroRequest, req);
        QFETCH(QString, answer);
        // A fresh folder for each row, so the listing below shows what this one generation left
        // and nothing from an earlier row.
        QTemporaryDir exportDir(folder(QStringLiteral("answers-XXXXXX")));
        QCOMPARE(generate(exportDir.path(), req), answer);

        // Only a generated register leaves a file, and then just its archive.
        const QStringList expected =
            answer == u"OK" ? QStringList{req.nomeArquivo + QStringLiteral(".zip")} : QStringList{};
        QCOMPARE(entriesOf(exportDir.path()), expected);
    }

    void leavesThePlainRegisterOnlyWhenAsked_data()
    {
        QTest::addColumn<bool>("plainFile");
        QTest::newRow("archive alone") << false;
        QTest::newRow("register beside its archive") << true;
    }

    void leavesThePlainRegisterOnlyWhenAsked()
    {
        QFETCH(bool, plainFile);
        QTemporaryDir exportDir(folder(QStringLiteral("plain-XXXXXX")));
        QCOMPARE(generate(exportDir.path(), request("01", "01", "", "PLANO"), plainFile),
                 QStringLiteral("OK"));
        const QStringList expected = plainFile
                                         ? QStringList{QStringLiteral("PLANO"), QStringLiteral("PLANO.zip")}
                                         : QStringList{QStringLiteral("PLANO.zip")};
        QCOMPARE(entriesOf(exportDir.path()), expected);
        const QByteArray archived = registerIn(exportDir.path(), QStringLiteral("PLANO"));
        // registerIn gives an empty array when the archive is wrong. The header's "00" proves
        // there is content before the plain file is compared with it.
        QVERIFY(archived.startsWith("00"));
        if (plainFile)
            QCOMPARE(TestFiles::read(exportDir.filePath(QStringLiteral("PLANO"))), archived);
    }

    void writesTheRegisterExactly()
    {
        // Four of the company's eight documents belong in this register. Number 13 and the one of
        // series 3 have other registrations, and numbers 14 and 15 are dated outside the quarter.
        // Numbers 11 and 12 share a date and were inserted in reverse, so their place here shows
        // the order within a day.
        const QString exportDir = folder(QStringLiteral("exact"));
        QCOMPARE(generate(exportDir, request("91", "07", "IE-07A", "REDF07.TXT")), QStringLiteral("OK"));

        // Text is Windows-1252, one byte per letter, padded with blanks: the company's 18
        // characters take 22 more to fill 40. Numbers lose their punctuation and gain zeros on the
        // left, so "(11) 3456-7890" becomes 001134567890. Amounts are cents in 15 digits: 0.29
        // ends in 29, and 1234567890123.45 fills the field. The letter before the CNPJ or CPF
        // follows its digits, J for 14 and F for 11; a NULL gives a blank and 14 zeros.
        const QByteArray expected = "00"
                                    "07"
                                    "12345678000195"
                                    "Com\xE9rcio A\xE7\xE3o Ltda" +
                                    blanks(22) + "IE-07A" + blanks(10) +
                                    "20260101"
                                    "20260331"
                                    "91"
                                    "Jos\xE9 Concei\xE7\xE3o" +
                                    blanks(26) +
                                    "001134567890"
                                    "SP" +
                                    "S\xE3o Paulo" + blanks(21) +
                                    "001"
                                    "\r\n" +
                                    "10"
                                    "IE-07A" +
                                    blanks(10) +
                                    "20260105"
                                    "000000011"
                                    "1  "
                                    " "
                                    "00000000000000"
                                    "000000000001010"
                                    "000000000000000"
                                    "000000000000000"
                                    "\r\n" +
                                    "10"
                                    "IE-07A" +
                                    blanks(10) +
                                    "20260105"
                                    "000000012"
                                    "1  "
                                    "J"
                                    "98765432000110"
                                    "000000000000029"
                                    "000000000000029"
                                    "000000000000005"
                                    "\r\n" +
                                    "10"
                                    "IE-07A" +
                                    blanks(10) +
                                    "20260228"
                                    "123456789"
                                    "A1 "
                                    "F"
                                    "00012345678909"
                                    "123456789012345"
                                    "000000000100000"
                                    "000000000018000"
                                    "\r\n" +
                                    "10"
                                    "IE-07A" +
                                    blanks(10) +
                                    "20260331"
                                    "000000001"
                                    "2  "
                                    "J"
                                    "11222333000181"
                                    "000000000050000"
                                    "000000000050000"
                                    "000000000009000"
                                    "\r\n" +
                                    "99"
                                    "000000004"
                                    "000123456789063384"
                                    "000000000000150029"
                                    "000000000000027005"
                                    "\r\n";
        // The trailer adds up the four records in cents: 1010 + 29 + 123456789012345 + 50000 =
        // 123456789063384 for the totals, 0 + 29 + 100000 + 50000 = 150029 for the bases and 0 + 5
        // + 18000 + 9000 = 27005 for the taxes.
        QCOMPARE(registerIn(exportDir, QStringLiteral("REDF07.TXT")), expected);
    }

    void archiveHoldsTheRegisterAlone()
    {
        const QString exportDir = folder(QStringLiteral("archive"));
        // The accent and the blank test the entry's name as well as the file's: it must come back
        // from the archive unchanged.
        const QString name = QStringLiteral("Relatório 01");
        QCOMPARE(generate(exportDir, request("01", "01", "", name), true), QStringLiteral("OK"));

        const QByteArray file = TestFiles::read(exportDir + u'/' + name);
        QString error;
        const QList<ZipEntry> entries =
            ZipContents::read(exportDir + u'/' + name + QStringLiteral(".zip"), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().name, name);
        QCOMPARE(entries.first().data, file);

        // Splitting at '\n' leaves an empty piece after the last line break. Taking it off makes
        // records.last() the trailer, and each record keeps its '\r'.
        QList<QByteArray> records = file.split('\n');
        QCOMPARE(records.takeLast(), QByteArray()); // the last record ends with its line break too
        QVERIFY(records.first().startsWith("00"));
        QCOMPARE(records.last() + '\n', expectedTrailer("01", "2026-01-01", "2026-03-31"));
        for (const QByteArray &record : records) {
            QVERIFY2(record.endsWith('\r'), record.constData());
            // The lengths include the '\r' left by the split: 179 characters and one for the
            // header, 98 and one for a document, 65 and one for the trailer.
            const int length = record.startsWith("00") ? 180 : record.startsWith("10") ? 99 : 66;
            QCOMPARE(record.size(), length);
        }
    }

    // Generations of one name at once, each into its own folder as the server places them, while a
    // client may fetch either archive at any moment: each folder always holds a whole register of its
    // own request, its archive and plain file from the same generation.
    void concurrentGenerationsOfOneNameStayWhole()
    {
        // Both threads call GetRegistro on this one object, so whatever a generation keeps while
        // it runs must not be stored where the other can overwrite it.
        const std::unique_ptr<RegistroService> s = service(true);
        const RegistroRequest a = request("01", "01", "", "MESMO");
        const RegistroRequest b = request("02", "05", "", "MESMO");
        const QString folderA = folder(QStringLiteral("concurrent-a"));
        const QString folderB = folder(QStringLiteral("concurrent-b"));
        // Each request is first generated by itself into a folder of its own. These two registers
        // are the measure for everything read during the parallel run.
        QCOMPARE(generate(folder(QStringLiteral("alone-a")), a, true), QStringLiteral("OK"));
        QCOMPARE(generate(folder(QStringLiteral("alone-b")), b, true), QStringLiteral("OK"));
        const QByteArray registerA = TestFiles::read(folder(QStringLiteral("alone-a/MESMO")));
        const QByteArray registerB = TestFiles::read(folder(QStringLiteral("alone-b/MESMO")));
        // If the two registers were equal, one landing in the other's folder would go unnoticed.
        QVERIFY(!registerA.isEmpty() && registerA != registerB);

        // The threads only count and collect; the checks are made in the test's own thread after
        // they have ended. Both values are atomic because several threads touch them at once.
        std::atomic<int> failures{0};
        std::atomic<bool> done{false};
        QStringList torn; // written by the reader only, read after it ended
        const auto generateInto = [&](const RegistroRequest &r, const QString &into) {
            GenerationControl control;
            control.folder = into;
            // Repeating the generation makes each round replace the archive of the one before,
            // which is the moment the reader is trying to catch.
            for (int i = 0; i < 15; ++i) {
                if (s->GetRegistro(r, control) != u"OK")
                    ++failures;
            }
        };
        std::unique_ptr<QThread> first(QThread::create(generateInto, a, folderA));
        std::unique_ptr<QThread> second(QThread::create(generateInto, b, folderB));
        std::unique_ptr<QThread> reader(QThread::create([&] {
            while (!done) {
                for (const auto &[zipPath, expected] :
                     {std::pair(folderA + QStringLiteral("/MESMO.zip"), registerA),
                      std::pair(folderB + QStringLiteral("/MESMO.zip"), registerB)}) {
                    // Until the first generation has put its archive in place there is nothing to
                    // read, and that is no failure.
                    if (!QFileInfo::exists(zipPath))
                        continue;
                    QString error;
                    const QList<ZipEntry> entries = ZipContents::read(zipPath, &error);
                    // The whole content is compared, so half an archive, a register cut short and
                    // the other request's register all count as torn.
                    if (!error.isEmpty() || entries.size() != 1 || entries.first().data != expected)
                        torn.append(error.isEmpty() ? QStringLiteral("unexpected content") : error);
                }
            }
        }));
        // The reader starts first, so that it is likely to be looking already when the first
        // archives appear.
        reader->start();
        first->start();
        second->start();
        QVERIFY(first->wait(60000));
        QVERIFY(second->wait(60000));
        // Set once both writers have ended, so the reader watches all their rounds. Waiting for
        // the reader then makes it correct to read torn without a lock.
        done = true;
        QVERIFY(reader->wait(60000));

        QCOMPARE(failures.load(), 0);
        QVERIFY2(torn.isEmpty(), qPrintable(torn.join(u'\n')));
        for (const auto &[into, expected] : {std::pair(folderA, registerA), std::pair(folderB, registerB)}) {
            QCOMPARE(TestFiles::read(into + QStringLiteral("/MESMO")), expected);
            QCOMPARE(registerIn(into, QStringLiteral("MESMO")), expected);
            QCOMPARE(entriesOf(into).size(), 2); // no temporary file left behind
        }
    }

    void generationGoesToTheCallersFolderOrStopsClean()
    {
        const QString own = folder(QStringLiteral("control-own"));
        const std::unique_ptr<RegistroService> s = service();
        GenerationControl control;
        // The control has no folder yet, so the generation must answer with the message and not
        // fall back on some folder of its own choosing.
        QCOMPARE(s->GetRegistro(request("01", "01", "", "SEMPASTA"), control),
                 QStringLiteral("A pasta de exportação do servidor não está disponível."));
        control.folder = own;
        QCOMPARE(s->GetRegistro(request("01", "01", "", "PROPRIO"), control), QStringLiteral("OK"));
        QCOMPARE(entriesOf(own), QStringList{QStringLiteral("PROPRIO.zip")});

        int polls = 0;
        // The first poll already answers true, since ++polls gives 1. The counter proves that the
        // generation really asked, and did not stop for another reason.
        control.cancelled = [&polls] { return ++polls > 0; };
        QCOMPARE(s->GetRegistro(request("01", "01", "", "PARADO"), control),
                 QStringLiteral("Geração cancelada."));
        QVERIFY(polls > 0);
        // The one entry is PROPRIO.zip from the generation before, in the same folder.
        QCOMPARE(entriesOf(own).size(), 1); // no partial or temporary file of the cancelled one
    }

    // The registration travels into the SQL as a value (on PostgreSQL as a quoted literal of the cursor's
    // DECLARE): a quote or a question mark in it is text, never SQL or a placeholder.
    void registrationWithAQuoteAndQuestionMarksIsAValue()
    {
        // The fixture writes this registration with a doubled quote, which SQL stores as one:
        // IE?'07 ? has 8 characters. The record below therefore shows 8 blanks up to the field's
        // 16, then the date 20260107 and the number 5.
        const QString exportDir = folder(QStringLiteral("quoted"));
        QCOMPARE(generate(exportDir, request("91", "07", "IE?'07 ?", "ASPAS")), QStringLiteral("OK"));
        const QList<QByteArray> records = registerIn(exportDir, QStringLiteral("ASPAS")).split('\n');
        QCOMPARE(records.size(), 4); // header, the one document, trailer, and the end
        QVERIFY2(records.at(1).startsWith("10IE?'07 ?        20260107000000005"), records.at(1).constData());
    }

    void reportsProgressEndingWithTheWholeCount()
    {
        const QString exportDir = folder(QStringLiteral("progress"));
        GenerationControl control;
        control.folder = exportDir;
        QList<QPair<qint64, qint64>> calls;
        control.progress = [&calls](qint64 written, qint64 total) { calls.append({written, total}); };
        QCOMPARE(service()->GetRegistro(request("01", "01", "", "PROGRESSO"), control), QStringLiteral("OK"));
        const QByteArray trailer = expectedTrailer("01", "2026-01-01", "2026-03-31");
        // The count sits after the "99", in 9 digits, and here it comes from the database and not
        // from the register.
        const qint64 count = trailer.mid(2, 9).toLongLong();
        QVERIFY(count > 0);
        QVERIFY(!calls.isEmpty());
        QCOMPARE(calls.last(), qMakePair(count, count));
        // Nothing counts beforehand: the total is an estimate (0 while unknown) under which the count
        // written and the share written only grow.
        double share = 0;
        qint64 written = 0;
        for (const auto &call : calls) {
            QVERIFY(call.first >= written);
            written = call.first;
            // A total of 0 means that there is no estimate yet. Skipping the call also keeps the
            // zero out of the division below.
            if (call.second == 0)
                continue;
            QVERIFY(call.first <= call.second);
            // The estimate may rise, but not so far that the share falls: 50 of 100 followed by 60
            // of 130 would fail, as 0.46 is less than 0.5.
            QVERIFY(double(call.first) / double(call.second) >= share);
            share = double(call.first) / double(call.second);
        }

        // The same control is used again with its progress function still attached, so the list is
        // emptied to hold the cancelled generation's calls alone.
        calls.clear();
        control.cancelled = [] { return true; };
        QCOMPARE(service()->GetRegistro(request("01", "01", "", "PARADO"), control),
                 QStringLiteral("Geração cancelada."));
        QVERIFY(calls.isEmpty() || calls.last().first < count); // no end reported for a cancelled one
    }

    // SQLite keeps whatever a column is given; values stored in other forms than the plain ones are read
    // as before, and the wrong ones refused with the same messages.
    void readsOddlyStoredValues_data()
    {
        // The values are SQL text placed in the INSERT after the company's code, quotes included,
        // so a row decides whether a column gets text or a number. A row expects either a record
        // or an error, and leaves the other empty.
        QTest::addColumn<QString>("values");
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("error");
        const QString ok;
        const auto text = [](const char *utf8) { return QString::fromUtf8(utf8); };
        const auto detail = [](const QByteArray &tail) -> QByteArray {
            return QByteArray("10") + tail + "\r\n";
        };
        QTest::newRow("plain") << text("'1', 5, 'IE', '2026-01-05', '98765432000110', 12.5, 10, 0.3")
                               << detail("IE              20260105000000005"
                                         "1  J98765432000110000000000001250000000000001000000000000000030")
                               << ok;
        // Text amounts are read as numbers with blanks around them ignored: ' 12.50 ' gives 1250
        // cents, '7' gives 700 and '0.05' gives 5.
        QTest::newRow("values as text with blanks")
            << text("'1', 5, 'IE', '2026-01-05', NULL, ' 12.50 ', '7', '0.05'")
            << detail("IE              20260105000000005"
                      "1   00000000000000000000000001250000000000000700000000000000005")
            << ok;
        // The number arrives as text and the registration as an integer, and both fill their
        // fields as usual. An empty CNPJ is treated like a NULL: a blank letter and 14 zeros.
        QTest::newRow("number and registration as text and integer")
            << text("'1', '42', 123, '2026-01-05', '', 1, 1, 1")
            << detail("123             20260105000000042"
                      "1   00000000000000000000000000100000000000000100000000000000100")
            << ok;
        // A third decimal is refused and not rounded away, and the message names the column, the
        // document and its series so that the row can be found.
        QTest::newRow("three decimals")
            << text("'1', 5, 'IE', '2026-01-05', NULL, '1.005', 1, 1") << QByteArray()
            << text("Erro ao ler o banco de dados: valor \"1.005\" inválido em "
                    "VLTOTAL do documento fiscal 5 série 1");
        // An empty amount is an error, not a zero, unlike the empty CNPJ above.
        QTest::newRow("empty value") << text("'1', 5, 'IE', '2026-01-05', NULL, 1, '', 1") << QByteArray()
                                     << text("Erro ao ler o banco de dados: valor \"\" inválido em VLBASE do "
                                             "documento fiscal 5 série 1");
        QTest::newRow("date with a time, which Qt reads as the date")
            << text("'1', 5, 'IE', '2026-01-05 10:00', NULL, 1, 1, 1")
            << detail("IE              20260105000000005"
                      "1   00000000000000000000000000100000000000000100000000000000100")
            << ok;
        // A day that the calendar lacks is refused with its stored text, not carried over into
        // March.
        QTest::newRow("no such day")
            << text("'1', 5, 'IE', '2026-02-30', NULL, 1, 1, 1") << QByteArray()
            << text("Erro ao ler o banco de dados: data de emissão \"2026-02-30\" inválida no documento "
                    "fiscal 5 série 1");
    }

    // The parts of a register are read on connections of their own, each beginning when its turn comes:
    // while the generation's snapshot is open no writer may commit, or later parts would read other rows.
    void snapshotKeepsWritersOut()
    {
        if (postgres())
            QSKIP("on PostgreSQL the documents are read as one part");
        DatabaseConnection reading(m_settings);
        QString error;
        QVERIFY2(reading.open(error), qPrintable(error));
        RegisterRepository repository(reading.database());
        {
            // The connection handle and its query live in this block because removeDatabase needs
            // both to be gone.
            QSqlDatabase writer =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
            writer.setDatabaseName(m_settings.name);
            // With no waiting time a blocked write fails at once and the test need not sit out a
            // timeout.
            writer.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
            QVERIFY(writer.open());
            // Setting the name to itself changes no data but still needs SQLite's write lock,
            // which is all this test is about.
            const QString touch =
                QStringLiteral("UPDATE EMPRESA SET NMEMPRESA = NMEMPRESA WHERE CDEMPRESA = '08'");
            QSqlQuery write(writer);

            QVERIFY(repository.beginSnapshot());
            QVERIFY(!write.exec(touch));
            QVERIFY2(write.lastError().text().contains(QStringLiteral("locked")),
                     qPrintable(write.lastError().text()));
            repository.endSnapshot();
            // The same statement now succeeds, so the open snapshot was what had blocked it.
            QVERIFY2(write.exec(touch), qPrintable(write.lastError().text()));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("writer"));
    }

    void readsOddlyStoredValues()
    {
        QFETCH(QString, values);
        QFETCH(QByteArray, record);
        QFETCH(QString, error);
        if (postgres())
            QSKIP("PostgreSQL holds every column to its type");
        QSqlQuery q(m_db->database());
        // The register must hold just the one odd document. Deleting first also clears what an
        // earlier row may have left if it stopped halfway.
        QVERIFY(q.exec(QStringLiteral("DELETE FROM DOCFISCAL WHERE CDEMPRESA = '08'")));
        // The fixture's blank CNPJ would end the generation with "PARAM" before any document was
        // read.
        QVERIFY(
            q.exec(QStringLiteral("UPDATE PARAMREDF SET NRCNPJ = '12345678000195' WHERE CDEMPRESA = '08'")));
        QVERIFY2(q.exec(QStringLiteral("INSERT INTO DOCFISCAL (CDEMPRESA, CDSERIE, NRDOCUMENTO, CDINSCRICAO, "
                                       "DTEMISSAO, NRCNPJCPF, VLTOTAL, VLBASE, VLIMPOSTO) VALUES ('08', ") +
                        values + u')'),
                 qPrintable(q.lastError().text()));
        const QString exportDir = folder(QStringLiteral("odd"));
        const QString answer = generate(exportDir, request("03", "08", "", "ESTRANHO"));
        // The fixture's state is restored before the comparisons, because a failing QCOMPARE
        // returns at once and would leave company 08 changed for other tests.
        QVERIFY(q.exec(QStringLiteral("DELETE FROM DOCFISCAL WHERE CDEMPRESA = '08'")));
        QVERIFY(q.exec(QStringLiteral("UPDATE PARAMREDF SET NRCNPJ = '  ' WHERE CDEMPRESA = '08'")));
        if (!error.isEmpty()) {
            QCOMPARE(answer, error);
            return;
        }
        QCOMPARE(answer, QStringLiteral("OK"));
        const QList<QByteArray> lines = registerIn(exportDir, QStringLiteral("ESTRANHO")).split('\n');
        // Header, the one document, trailer and the empty piece after the last line break. The
        // document is therefore at index 1, and its '\n' is added back for the comparison.
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.at(1) + '\n', record);
    }

    void unreadableDatabaseGivesAClearAnswer()
    {
        DatabaseSettings broken = m_settings;
        // On PostgreSQL the name is that of a database on the server, on SQLite it is a file's
        // path; both point to something that does not exist.
        broken.name =
            postgres() ? QStringLiteral("registro_sem_banco") : folder(QStringLiteral("nao-existe.db"));
        const QString exportDir = folder(QStringLiteral("broken"));
        GenerationControl control;
        control.folder = exportDir;
        const QString answer =
            RegistroService(broken).GetRegistro(request("01", "01", "", "REDF01"), control);
        // Only the opening is fixed. What follows depends on the engine, so it is printed on
        // failure but not compared.
        QVERIFY2(answer.startsWith(QStringLiteral("Erro ao ler o banco de dados: ")), qPrintable(answer));
        QVERIFY(!QFileInfo::exists(broken.name)); // read-only: a wrong path creates no empty database
        QCOMPARE(entriesOf(exportDir), QStringList());
    }
};

QTEST_GUILESS_MAIN(tst_RegistroService)

#include "tst_register_service.moc"
