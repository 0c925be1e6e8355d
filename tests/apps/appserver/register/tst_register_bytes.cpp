// The register's bytes held fixed: the demo data's registers, those of a generated set of 100,000
// documents and of a few at the edges of the values and the period must hash to the values recorded
// from an earlier generator, on SQLite and on PostgreSQL (each reading its own way), so both engines
// give the same register byte for byte.
// Any rewrite of reading, formatting or compression is held to the same output.
#include "EngineColumn.h"
#include "RegistroService.h"
#include "TestDatabase.h"
#include "ZipContents.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The expected sizes and hashes of the 100k rows depend on this number. With 500 rows to a
// statement it makes 200 inserts.
constexpr int kDocuments = 100000;
// Can change without altering the data: the numbers are drawn document by document, wherever one
// statement ends and the next begins.
constexpr int kRowsPerInsert = 500;

// A deterministic stream of numbers (a 64-bit linear congruential generator), so the set is the same on
// every machine and every run.
class Numbers
{
public:
    // The multiplication wraps modulo 2^64, which is well defined for unsigned types. The shift
    // drops the low 33 bits, the weak ones of such a generator, and leaves 31, so results run from
    // 0 to 2147483647.
    quint64 next()
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return m_state >> 33;
    }
    // Gives 0 to n - 1. n must be positive, since zero would divide by zero.
    int below(int n) { return int(next() % quint64(n)); }

private:
    // The seed fixes the whole set. Another seed, or one more or one fewer draw anywhere in the
    // functions below, shifts all later documents and with them the recorded hashes.
    quint64 m_state = 20261218;
};

// Makes an SQL literal by doubling the quotes inside: the text O'Brien with its final blank
// becomes 'O''Brien ', blank included.
QString quoted(const QString &text)
{
    QString escaped = text;
    escaped.replace(u'\'', QStringLiteral("''"));
    return u'\'' + escaped + u'\'';
}

// Tells a null QString from an empty one: QString() becomes NULL, while QStringLiteral("") becomes
// ''. The lists and counterpart() contain both, so the register is tested with each.
QString orNull(const QString &text)
{
    return text.isNull() ? QStringLiteral("NULL") : quoted(text);
}

// Formats with integers alone, so no rounding can creep in: 5 gives 0.05 and 123456 gives 1234.56.
// Expects an amount that is not negative.
QString money(qint64 cents)
{
    return QStringLiteral("%1.%2").arg(cents / 100).arg(cents % 100, 2, 10, QLatin1Char('0'));
}

// Texts that exercise the code page: accents, a combining cedilla, a character the code page lacks, the
// euro sign among 0x80..0x9F, a tab, a quote, a blank at the end.
const QStringList kRegistrations = {
    QStringLiteral("IE-09A"),    QStringLiteral("IE-09B"),   QStringLiteral("Água-çã"),
    QStringLiteral("c\u0327ed"), QStringLiteral("ł€\tx"),    QString(),
    QStringLiteral(""),          QStringLiteral("O'Brien "), QStringLiteral("1234567890123456")};
// Entries here and in kRegistrations must not contain a percent sign followed by a digit, because
// insertStatement puts them in with chained arg() calls that would take it for a placeholder.
const QStringList kSeries = {QStringLiteral("1"),  QStringLiteral("A1"),      QStringLiteral("Ç"),
                             QStringLiteral("€"),  QStringLiteral("c\u0327"), QStringLiteral("ł"),
                             QStringLiteral(" 2"), QStringLiteral("ZZZ")};

// Returns NULL, an empty text, 11 digits or 14 digits, the last two plain or punctuated. Each call
// draws three numbers whatever the branch, as digits is made before the kind is chosen. Two of the
// seven outcomes, 5 and 6, fall to the default of 14 plain digits.
QString counterpart(Numbers &n)
{
    // next() stays below 2^31, so this has at most 13 digits, and padding to 14 puts at least one
    // zero in front.
    const qint64 digits = qint64(n.next() % 100000000000LL) * 1000 + n.below(1000);
    switch (n.below(7)) {
    case 0:
        return QString(); // NULL
    case 1:
        return QStringLiteral("");
    case 2: {
        QString d = QStringLiteral("%1").arg(digits % 100000000000LL, 11, 10, QLatin1Char('0'));
        return d; // CPF
    }
    case 3: {
        const QString d = QStringLiteral("%1").arg(digits % 100000000000LL, 11, 10, QLatin1Char('0'));
        // Turns 12345678901 into 123.456.789-01.
        return d.left(3) + u'.' + d.mid(3, 3) + u'.' + d.mid(6, 3) + u'-' + d.mid(9);
    }
    case 4: {
        const QString d = QStringLiteral("%1").arg(digits, 14, 10, QLatin1Char('0'));
        // Turns 12345678000190 into 12.345.678/0001-90.
        return d.left(2) + u'.' + d.mid(2, 3) + u'.' + d.mid(5, 3) + u'/' + d.mid(8, 4) + u'-' + d.mid(12);
    }
    default:
        return QStringLiteral("%1").arg(digits, 14, 10, QLatin1Char('0')); // CNPJ
    }
}

// Amounts in cents, mixed so that zero, whole amounts, one decimal, two decimals and very large
// values all occur. The number of draws differs between the cases, so reordering them changes the
// set.
qint64 cents(Numbers &n)
{
    switch (n.below(6)) {
    case 0:
        return 0;
    case 1:
        return qint64(n.below(100000)) * 100; // whole reais
    case 2:
        return qint64(n.below(100000)) * 100 + qint64{10} * n.below(10); // one decimal
    case 3:
        // Between 9999999999999.00 and 9999999999999.99 once written by money().
        return 999999999999999LL - n.below(1000); // near the field's largest
    default:
        // Bounded by next() itself, so at most 2147483647 cents, or 21474836.47.
        return qint64(n.next() % 10000000000LL);
    }
}

// One INSERT of up to kRowsPerInsert documents of company 09.
QString insertStatement(Numbers &n, int first, int count)
{
    QString sql = QStringLiteral("INSERT INTO DOCFISCAL (CDEMPRESA, CDSERIE, NRDOCUMENTO, CDINSCRICAO, "
                                 "DTEMISSAO, NRCNPJCPF, VLTOTAL, VLBASE, VLIMPOSTO) VALUES ");
    const QDate start(2026, 1, 1);
    for (int i = 0; i < count; ++i) {
        // The largest values only now and then, so that the trailer's totals still fit.
        qint64 total = cents(n);
        // Outside document numbers divisible by 97, a near-maximum total is cut to its last eleven
        // digits: 999999999999999 cents becomes 99999999999, which is 999999999.99. It uses the
        // document number, first + i, so the result does not depend on how the rows are batched.
        if (total > 990000000000000LL && (first + i) % 97 != 0)
            total %= 100000000000LL;
        // Takes off at most a third of the total, so the base lies between two thirds of it and
        // the whole: for 900 cents, between 600 and 900. A zero total gives a zero base and draws
        // no number, which is part of the fixed sequence.
        const qint64 base = total == 0 ? 0 : total - qint64(n.next() % quint64(total + 1)) / 3;
        // Divides by 5 to 24, so the tax is between a fifth and about a twenty-fourth of the base,
        // with fractions of a cent dropped.
        const qint64 tax = base / (5 + n.below(20));
        if (i > 0)
            sql += u',';
        // The chained calls run from left to right, which fixes the order of the draws for series,
        // registration, date and counterpart. Adding 0 to 364 days to 1 January 2026 keeps the
        // dates within that year. Only the date is quoted in the template; the other texts arrive
        // already quoted or as NULL.
        sql += QStringLiteral("('09', %1, %2, %3, '%4', %5, %6, %7, %8)")
                   .arg(quoted(kSeries.at(n.below(int(kSeries.size())))))
                   .arg(first + i)
                   .arg(orNull(kRegistrations.at(n.below(int(kRegistrations.size())))))
                   .arg(start.addDays(n.below(365)).toString(Qt::ISODate))
                   .arg(orNull(counterpart(n)), money(total), money(base), money(tax));
    }
    return sql;
}

// Tax 91 and company 09 are the ones the 100k requests name. Two of the generated registrations
// are entered in INSCRESTAD, IE-09A and Água-çã, and these are the two that later requests ask for
// by name.
const char kCompany[] = R"SQL(
INSERT INTO IMPOSTO (CDIMPOSTO, SGIMPOSTO, NMIMPOSTO, IDORGARRECAD) VALUES ('91', 'TESTE', 'Imposto estadual de teste', 'E');
INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA) VALUES ('09', 'Distribuidora Exportação Ltda');
INSERT INTO INSCRESTAD (CDEMPRESA, CDINSCESTA, NRINSJURIEST) VALUES ('09', 'IE-09A', NULL);
INSERT INTO INSCRESTAD (CDEMPRESA, CDINSCESTA, NRINSJURIEST) VALUES ('09', 'Água-çã', NULL);
INSERT INTO PARAMREDF (CDEMPRESA, NRCNPJ, NMRESPONSAVEL, NRTELEFONE, SGUF, NMMUNICIPIO, IDVERSAO)
VALUES ('09', '55.666.777/0001-88', 'Conceição Ávila', '(21) 2222-3333', 'RJ', 'Niterói', '002');
)SQL";

// Company 10: values at the edges of the engines' decimal forms (PostgreSQL's digits of base 10000),
// nulls and empty texts, texts in and out of Windows-1252, and documents on and just outside the edges
// of a quarter that ends a leap February.
const char kEdges[] = R"SQL(
INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA) VALUES ('10', 'Comércio de Bordas Ltda');
INSERT INTO PARAMREDF (CDEMPRESA, NRCNPJ, NMRESPONSAVEL, NRTELEFONE, SGUF, NMMUNICIPIO, IDVERSAO)
VALUES ('10', '10.222.333/0001-44', 'João Ñandú', NULL, 'SP', 'São Paulo', '002');
INSERT INTO DOCFISCAL (CDEMPRESA, CDSERIE, NRDOCUMENTO, CDINSCRICAO, DTEMISSAO, NRCNPJCPF, VLTOTAL, VLBASE, VLIMPOSTO) VALUES
('10', '1', 1, NULL, '2027-12-31', NULL, 5, 5, 1),
('10', '1', 2, 'Água-çã', '2028-01-01', '12345678901', 0.01, 0.01, 0),
('10', '1', 3, '', '2028-01-01', '', 0.10, 0.1, 0.09),
('10', 'Ç', 4, 'ł€', '2028-01-31', '12.345.678/0001-90', 0.99, 1, 9999.99),
('10', '€', 5, NULL, '2028-02-29', '123.456.789-01', 10000, 10000.01, 9999),
('10', 'ZZZ', 6, 'O''Brien ', '2028-02-29', NULL, 99999999.99, 100000000, 100000000.01),
('10', '2', 7, 'tab	x', '2028-03-01', '98765432000198', 1234567890123.45, 1000000000000, 123456789012.3),
('10', '2', 8, 'ç', '2028-03-31', '', 9999999999999.99, 0, 0.5),
('10', '2', 9, NULL, '2028-04-01', NULL, 1, 1, 1);
)SQL";

// Takes the file name before the dates, while the struct wants it last. The initialisation goes by
// position, so a reordering of the struct's fields has to be followed here.
RegistroRequest request(const QString &imposto, const QString &empresa, const QString &inscricao,
                        const QString &nome, QDate first, QDate last)
{
    return RegistroRequest{imposto, empresa, inscricao, first, last, nome};
}

} // namespace

// Runs its tests on each engine offered by addEngineRows, against databases that are loaded once
// and then shared. A test that changes a row must therefore put it back.
class tst_RegistroBytes : public QObject
{
    Q_OBJECT

private:
    EngineColumn m_engines{QStringLiteral("registro_bytes")};
    EngineDatabase *m_db = nullptr;

    // Returns an empty text on success and the error otherwise. The demo scripts go first, as the
    // inserts that follow need the tables to be there.
    static QString loadDatabase(EngineDatabase &db)
    {
        QString error = db.create(TestDatabase::serverDemoScripts());
        if (error.isEmpty())
            error = db.runText(QString::fromUtf8(kCompany));
        if (error.isEmpty())
            error = db.runText(QString::fromUtf8(kEdges));
        if (!error.isEmpty())
            return error;
        QSqlDatabase connection = db.database();
        QSqlQuery q(connection);
        // A new generator for each database, starting from the same seed, so the engines hold the
        // same documents.
        Numbers numbers;
        // All the inserts go into one transaction, with one commit instead of 200. A failed insert
        // returns before the commit.
        if (!connection.transaction())
            return connection.lastError().text();
        // Numbers start at 1. The last batch starts at 99501 and takes 100000 - 99501 + 1 = 500
        // rows; qMin matters when the total is not a multiple of the batch.
        for (int first = 1; first <= kDocuments; first += kRowsPerInsert) {
            if (!q.exec(insertStatement(numbers, first, qMin(kRowsPerInsert, kDocuments - first + 1))))
                return q.lastError().text();
        }
        return connection.commit() ? QString() : connection.lastError().text();
    }

private slots:
    // Qt Test treats the data of initTestCase as global, so each test function is repeated for
    // each engine row.
    void initTestCase_data() { PgCluster::addEngineRows(); }

    void initTestCase()
    {
        const QString error = m_engines.create(loadDatabase);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // Qt Test calls this before each data row of each test, so m_db points at the current engine's
    // database when the test body starts.
    void init() { REDF_SELECT_ENGINE(m_engines, m_db); }

    void cleanupTestCase() { qunsetenv("PGOPTIONS"); }

    // The sizes follow from the number of documents: 100 bytes for each and 248 for the rest. That
    // gives a quick check on a new row: 848 means six documents, and 10000248 means all 100000.
    void registerKeepsItsBytes_data()
    {
        QTest::addColumn<RegistroRequest>("req");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QByteArray>("sha256");

        const QDate jan(2026, 1, 1);
        const QDate mar(2026, 3, 31);
        const QDate dec(2026, 12, 31);
        const auto row = [](const char *tag, const RegistroRequest &r, qint64 size, const char *sha) {
            QTest::newRow(tag) << r << size << QByteArray(sha);
        };
        row("demo 01, one registration", request("01", "01", "110042490114", "D1", jan, mar), 648,
            "d4f6c9f9b6b8908834f53cee81fa97f9a13f000bfedce81bebd554f1ad82e76f");
        row("demo 01, every registration", request("01", "01", "", "D2", jan, mar), 848,
            "8ab3bcad92228d56029abb492f14f11c3e0c893f008abe0ba1a3a29d60751ca8");
        row("demo 05, municipal", request("02", "05", "98765", "D3", jan, mar), 348,
            "c0b906b53cb42b2fdf234aff8121fe2af5a504875dc86bab3f8835bea423a9ef");
        row("demo 04, federal", request("03", "04", "", "D4", jan, mar), 448,
            "ed4995c045f826e956a177fceb6d948e863ccd787a6fe9c0158d4a8c68781dfb");
        row("100k, the whole year", request("91", "09", "", "G1", jan, dec), 10000248,
            "3191be74d677809fa4339ced652410c4a60af14f97a568448caf83969b9f8981");
        // 1119048 bytes means 11188 documents, close to the ninth part expected from nine equally
        // likely registrations.
        row("100k, one registration", request("91", "09", "Água-çã", "G2", jan, dec), 1119048,
            "e01fe013dc0514392171cf4e5f3c21613a9c4b20083a586fa0fede22fc6dae68");
        // Of company 10's nine documents, number 1 falls on the day before the quarter and number
        // 9 on the day after, which leaves seven: 7 * 100 + 248 = 948.
        row("edge values, the quarter", request("01", "10", "", "E1", QDate(2028, 1, 1), QDate(2028, 3, 31)),
            948, "efba4cc17fd34e5af6be76259fdd9d15980673be77a3f078718ac44f45b4ee4b");
        // The 29 February of a leap year as first and last day at once: both limits are inclusive,
        // and documents 5 and 6 give 448 bytes.
        row("edge values, one day", request("01", "10", "", "E2", QDate(2028, 2, 29), QDate(2028, 2, 29)),
            448, "1c976e7dc9c2470affdf068bf77968b92a888ebc1d646a7970a9cbc8fe030123");
        row("100k, part of a month", request("91", "09", "", "G3", QDate(2026, 2, 10), QDate(2026, 2, 20)),
            302448, "1b45c06c0b78631d2ddf05ff2fc7afbcf865cf3ba4ed1f874f175f4d2bc915a7");
    }

    void registerKeepsItsBytes()
    {
        QFETCH(RegistroRequest, req);
        QFETCH(qint64, size);
        QFETCH(QByteArray, sha256);
        // A new folder for each row, removed at the end of the scope, so the archive read below
        // can only come from this run.
        QTemporaryDir exportDir(m_db->folder() + QStringLiteral("/export-XXXXXX"));
        RegistroService service(m_db->settings<DatabaseSettings>());
        GenerationControl control;
        control.folder = exportDir.path();
        QCOMPARE(service.GetRegistro(req, control), QStringLiteral("OK"));

        const QString archive = exportDir.filePath(req.nomeArquivo + QStringLiteral(".zip"));
        QString error;
        const QList<ZipEntry> entries = ZipContents::read(archive, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The archive must hold exactly one entry, named like the request without the .zip ending.
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().name, req.nomeArquivo);
        const QByteArray &data = entries.first().data;
        const QByteArray hash = QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
        // Logged before the comparisons, so that a failing row still shows the actual size and
        // hash.
        qInfo("%s: %lld bytes, sha256 %s", QTest::currentDataTag(), qint64(data.size()), hash.constData());
        QCOMPARE(qint64(data.size()), size);
        QCOMPARE(hash, sha256);

        // Any unzip reads it, not only the library that wrote it.
        const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
        // The skip comes after the size and hash checks, so a machine without the tool has still
        // verified the content.
        if (unzip.isEmpty())
            QSKIP("unzip is not installed");
        QProcess p;
        // With -p the tool writes the bare content to standard output, so it can be hashed without
        // extracting a file.
        p.start(unzip, {QStringLiteral("-p"), archive});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(QCryptographicHash::hash(p.readAllStandardOutput(), QCryptographicHash::Sha256).toHex(),
                 sha256);
    }

    // The parts read at once give the register the one thread gives, whatever the split: runs of days,
    // a short period whose days are split by number (parts ending inside a day, and empty ones where
    // the numbers of a day leave gaps), more readers than parts, a part that fails to read.
    void partsGiveTheOneThreadRegister_data()
    {
        QTest::addColumn<RegistroRequest>("req");
        QTest::addColumn<int>("readers");
        const auto row = [](const char *tag, QDate first, QDate last, const QString &inscricao, int readers) {
            QTest::newRow(tag) << request("91", "09", inscricao, "P", first, last) << readers;
        };
        row("the year in runs of days", QDate(2026, 1, 1), QDate(2026, 12, 31), QString(), 4);
        row("one registration, one reader", QDate(2026, 1, 1), QDate(2026, 12, 31), QStringLiteral("IE-09A"),
            1);
        row("three days split by number", QDate(2026, 3, 1), QDate(2026, 3, 3), QString(), 6);
        row("one day in 48 parts", QDate(2026, 5, 17), QDate(2026, 5, 17), QString(), 3);
        // The generated set begins on 1 January 2026, so the first two of these four days have no
        // documents at all.
        row("days without documents", QDate(2025, 12, 30), QDate(2026, 1, 2), QStringLiteral("Água-çã"), 8);
    }

    void partsGiveTheOneThreadRegister()
    {
        QFETCH(RegistroRequest, req);
        QFETCH(int, readers);
        // Returns the register's bytes, or the error text as bytes when generation or reading
        // fails. A failure in a parallel run thus shows up as a difference from the
        // single-threaded result.
        const auto generate = [&](bool parallel, std::optional<RowFormatting> formatting) {
            RegisterOptions options;
            options.parallel = parallel;
            options.readers = readers;
            options.formatting = formatting;
            QTemporaryDir exportDir(m_db->folder() + QStringLiteral("/parts-XXXXXX"));
            GenerationControl control;
            control.folder = exportDir.path();
            const QString answer =
                RegistroService(m_db->settings<DatabaseSettings>(), options).GetRegistro(req, control);
            if (answer != u"OK")
                return answer.toUtf8();
            QString error;
            const QList<ZipEntry> entries =
                ZipContents::read(exportDir.filePath(QStringLiteral("P.zip")), &error);
            return error.isEmpty() && entries.size() == 1 ? entries.first().data : error.toUtf8();
        };
        // The yardstick for both comparisons. The check on the leading "00" is needed because
        // generate may return an error text, and two equal errors would otherwise pass as equal
        // registers.
        const QByteArray oneThread = generate(false, std::nullopt);
        QVERIFY2(oneThread.startsWith("00"), oneThread.constData());
        QVERIFY(oneThread.count('\n') > 3); // documents, not only the header and the trailer
        // The same request with the rows formatted away from the readers, and then on them; both
        // have to match byte for byte.
        QCOMPARE(generate(true, RowFormatting::OffReaders), oneThread);
        QCOMPARE(generate(true, RowFormatting::OnReaders), oneThread);
    }

    // A bad row in a late part is refused with the one thread's message, though other parts were read
    // and formatted meanwhile, wherever the rows are formatted: a value the reading refuses, and a
    // counterpart the record refuses.
    void aLatePartsBadRowGivesTheOneThreadAnswer_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("sqliteOnly"); // PostgreSQL holds the column to its type
        QTest::newRow("a value of three decimals")
            << QStringLiteral("VLTOTAL") << QStringLiteral("1.005")
            << QStringLiteral("valor \"1.005\" inválido em VLTOTAL") << true;
        // Twelve digits fit the column on both engines, so the refusal comes from building the
        // record and the test runs on both.
        QTest::newRow("a counterpart of twelve digits")
            << QStringLiteral("NRCNPJCPF") << QStringLiteral("123456789012")
            << QStringLiteral("o CNPJ/CPF do participante \"123456789012\" não tem 14 nem 11 dígitos")
            << false;
    }

    void aLatePartsBadRowGivesTheOneThreadAnswer()
    {
        QFETCH(QString, column);
        QFETCH(QString, value);
        QFETCH(QString, answer);
        QFETCH(bool, sqliteOnly);
        if (sqliteOnly && m_db->postgres())
            QSKIP("PostgreSQL holds every column to its type");
        // Selects a single document, the highest-numbered one of 30 November, late enough in the
        // year to lie in a late part. The text starts at FROM so that the SELECT and the UPDATE
        // can share its condition.
        const QString row = QStringLiteral(
            " FROM DOCFISCAL WHERE CDEMPRESA = '09' AND NRDOCUMENTO = (SELECT MAX(NRDOCUMENTO) FROM "
            "DOCFISCAL "
            "WHERE CDEMPRESA = '09' AND DTEMISSAO = '2026-11-30') AND DTEMISSAO = '2026-11-30'");
        QSqlQuery q(m_db->database());
        QVERIFY(q.exec(QStringLiteral("SELECT ") + column + row) && q.next());
        // Has to be read before q is prepared again for the update, which discards the current
        // result.
        const QVariant original = q.value(0);
        // Keeps the text from the blank before the first WHERE, giving for example UPDATE
        // DOCFISCAL SET VLTOTAL = ? WHERE and the condition. The condition does not mention the
        // changed column, so the same row is found again when it is restored.
        const QString update = QStringLiteral("UPDATE DOCFISCAL SET ") + column + QStringLiteral(" = ?") +
                               row.mid(row.indexOf(u"WHERE") - 1);
        const auto set = [&](const QVariant &v) {
            q.prepare(update);
            q.addBindValue(v);
            // Exactly one changed row is required: zero would mean that the bad value is not there
            // to be found.
            return q.exec() && q.numRowsAffected() == 1;
        };
        QVERIFY(set(value));
        // Puts the original value back on leaving the function, also when a failed check returns
        // early. Later tests read the same database and would otherwise meet the bad row.
        const auto restore = qScopeGuard([&] { set(original); });
        struct Way
        {
            bool parallel;
            std::optional<RowFormatting> formatting;
        };
        QStringList answers;
        // The single-threaded way goes first because its answer is the one the others are compared
        // with.
        for (const Way way : {Way{false, std::nullopt}, Way{true, RowFormatting::OffReaders},
                              Way{true, RowFormatting::OnReaders}}) {
            RegisterOptions options;
            options.parallel = way.parallel;
            options.formatting = way.formatting;
            options.readers = 5;
            QTemporaryDir exportDir(m_db->folder() + QStringLiteral("/bad-XXXXXX"));
            GenerationControl control;
            control.folder = exportDir.path();
            answers.append(
                RegistroService(m_db->settings<DatabaseSettings>(), options)
                    .GetRegistro(request("91", "09", "", "B", QDate(2026, 1, 1), QDate(2026, 12, 31)),
                                 control));
            // A refused request must leave nothing behind, and hidden files are listed too, so a
            // leftover working file would also fail the test.
            QCOMPARE(QDir(exportDir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        }
        // The first answer only has to contain the expected message; the other two must equal the
        // first in full.
        QVERIFY2(answers.first().contains(answer), qPrintable(answers.first()));
        QCOMPARE(answers.at(1), answers.first());
        QCOMPARE(answers.at(2), answers.first());
    }
};

// Runs without a GUI, on a core application. The moc file is included after it because the
// Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(tst_RegistroBytes)

#include "tst_register_bytes.moc"
