// The register's records, byte for byte, and the conversions under them.
#include "Cp1252.h"
#include "DecimalCents.h"
#include "RegisterWriter.h"

#include <QBuffer>
#include <QTest>

namespace {

// Stands for the padding of a text field in the expected bytes: pass the field's width less the
// text's length, such as 40 - 18 = 22 after the 18 letters of the company name.
QByteArray blanks(int n)
{
    return QByteArray(n, ' ');
}

// A header that is accepted as it stands. Its CNPJ and telephone carry punctuation and its names
// carry accents, so one record shows digits being stripped and text being encoded. Tests that need
// a bad or overlong field change only that one on their copy.
RegisterHeader sampleHeader()
{
    RegisterHeader h;
    h.empresa = QStringLiteral("07");
    h.cnpj = QStringLiteral("12.345.678/0001-95");
    h.nomeEmpresa = QStringLiteral("Comércio Ação Ltda");
    h.inscricao = QStringLiteral("IE-07A");
    h.primeiroDia = QDate(2026, 1, 1);
    h.ultimoDia = QDate(2026, 3, 31);
    h.imposto = QStringLiteral("91");
    h.responsavel = QStringLiteral("José Conceição");
    h.telefone = QStringLiteral("(11) 3456-7890");
    h.uf = QStringLiteral("SP");
    h.municipio = QStringLiteral("São Paulo");
    h.versao = QStringLiteral("001");
    return h;
}

// Texts of the rows below live as long as the test: a row only views them.
DocumentRow document(qint64 numero, qint64 total)
{
    DocumentRow d;
    // String literals have static storage, so the row may be returned and copied into a test table
    // while its views stay valid. A view of a temporary QString here would dangle.
    d.inscricao = u"IE-07A";
    d.year = 2026;
    d.month = 1;
    d.day = 5;
    d.numero = numero;
    d.serie = u"1";
    d.participante = u"98.765.432/0001-10";
    d.valorTotal = total;
    // Base and total are equal, so both sums in the trailer grow alike and reach their limit at
    // the same document.
    d.valorBase = total;
    d.valorImposto = 0;
    return d;
}

} // namespace

// QTest finds the private slots through the meta-object. A slot ending in _data fills a table, and
// the slot of the same name without the suffix runs once for each of its rows, reading the columns
// with QFETCH. Each test makes its own buffer and writer, so counts and totals do not carry over.
class tst_RegistroWriter : public QObject
{
    Q_OBJECT

private slots:
    void writesHeaderDetailsAndTrailerExactly()
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        RegisterWriter writer(&buffer);
        DocumentRow first = document(12, 29);
        first.valorImposto = 5;
        // The second row takes the other branches: a number that fills all 9 digits, a total that
        // fills all 15, a UTF-8 view for the series and an 11-digit counterpart. The latter must
        // come out as F with three zeros in front, where the first row's 14 digits give J.
        DocumentRow second;
        second.inscricao = u"IE-07A";
        second.year = 2026;
        second.month = 2;
        second.day = 28;
        second.numero = 123456789;
        second.serie = QUtf8StringView("A1");
        second.participante = u"123.456.789-09";
        second.valorTotal = 123456789012345;
        second.valorBase = 100000;
        second.valorImposto = 18000;
        QVERIFY(writer.writeHeader(sampleHeader()));
        QVERIFY(writer.writeDocument(first));
        QVERIFY(writer.writeDocument(second));
        QVERIFY(writer.writeTrailer());

        // Widths in order: 2 + 2 + 14 + 40 + 16 + 8 + 8 + 2 + 40 + 12 + 2 + 30 + 3 = 179, then the
        // line end. Numbers are filled with zeros on the left, so the ten telephone digits become
        // 001134567890; texts are filled with blanks on the right.
        const QByteArray header = "00"
                                  "07"
                                  "12345678000195"
                                  "Com\xE9rcio A\xE7\xE3o Ltda" +
                                  blanks(22) + "IE-07A" + blanks(10) +
                                  "20260101"
                                  "20260331"
                                  "91" +
                                  "Jos\xE9 Concei\xE7\xE3o" + blanks(26) +
                                  "001134567890"
                                  "SP" +
                                  "S\xE3o Paulo" + blanks(21) +
                                  "001"
                                  "\r\n";
        const QByteArray detail1 = "10"
                                   "IE-07A" +
                                   blanks(10) +
                                   "20260105"
                                   "000000012"
                                   "1  "
                                   "J" +
                                   "98765432000110"
                                   "000000000000029"
                                   "000000000000029"
                                   "000000000000005"
                                   "\r\n";
        const QByteArray detail2 = "10"
                                   "IE-07A" +
                                   blanks(10) +
                                   "20260228"
                                   "123456789"
                                   "A1 "
                                   "F" +
                                   "00012345678909"
                                   "123456789012345"
                                   "000000000100000"
                                   "000000000018000"
                                   "\r\n";
        // The trailer holds the count of documents, then the sums of total, base and tax: 29 +
        // 123456789012345 = 123456789012374, 29 + 100000 = 100029 and 5 + 18000 = 18005.
        const QByteArray trailer = "99"
                                   "000000002"
                                   "000123456789012374"
                                   "000000000000100029"
                                   "000000000000018005"
                                   "\r\n";
        // The expected records are measured before they are compared, so a miscounted blank in a
        // literal shows up as a wrong length and not as a long byte difference.
        QCOMPARE(header.size(), 179 + 2);
        QCOMPARE(detail1.size(), 98 + 2);
        QCOMPARE(trailer.size(), 65 + 2);
        // There is no flush() before this read: writeTrailer() itself must leave every record in
        // the device.
        QCOMPARE(buffer.data(), header + detail1 + detail2 + trailer);
    }

    void cutsLongTextAndBlanksLineBreaks()
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        RegisterWriter writer(&buffer);
        RegisterHeader h = sampleHeader();
        h.nomeEmpresa = QStringLiteral("Indústria\r\nde Peças ") + QString(40, u'X');
        QVERIFY(writer.writeHeader(h));
        QVERIFY(writer.flush());
        const QByteArray record = buffer.data();
        QCOMPARE(record.size(), 181);
        // The name starts at byte 18, after 2 + 2 + 14. Each of CR and LF becomes one blank, hence
        // the two after the first word; that text takes 20 bytes and leaves room for 20 of the 40
        // X. The literal is split after \xE7 because a hex escape would also swallow the following
        // "a".
        QCOMPARE(record.mid(18, 40), QByteArray("Ind\xFAstria  de Pe\xE7"
                                                "as ") +
                                         QByteArray(20, 'X'));
        // One CR and one LF in the whole record are its own line end, so none came through from
        // the name.
        QCOMPARE(record.count('\r'), 1);
        QCOMPARE(record.count('\n'), 1);
        QVERIFY(record.endsWith("\r\n"));
    }

    void refusesWhatDoesNotFit_data()
    {
        QTest::addColumn<DocumentRow>("doc");
        QTest::addColumn<QString>("field");

        // The row is built anew before each case, so that only one field is bad and the error can
        // name only that field.
        DocumentRow d = document(1, 100);
        d.valorTotal = -1;
        QTest::newRow("negative value") << d << QStringLiteral("VLTOTAL");
        // 10^15 cents is the smallest value with 16 digits, one more than the field holds. The
        // document number below is likewise the smallest with 10 digits for a field of 9.
        d = document(1, 1000000000000000);
        QTest::newRow("value of 16 digits") << d << QStringLiteral("VLTOTAL");
        d = document(1, 100);
        d.valorImposto = -5;
        QTest::newRow("negative tax") << d << QStringLiteral("VLIMPOSTO");
        d = document(1000000000, 100);
        QTest::newRow("number of 10 digits") << d << QStringLiteral("NRDOCUMENTO");
        d = document(1, 100);
        // Twelve digits are neither a CPF (11) nor a CNPJ (14), so neither kind letter would
        // apply.
        d.participante = u"123456789012";
        QTest::newRow("counterpart of 12 digits") << d << QStringLiteral("CNPJ/CPF");
        d = document(1, 100);
        d.year = d.month = d.day = 0;
        QTest::newRow("no issue date") << d << QStringLiteral("DTEMISSAO");
    }

    void refusesWhatDoesNotFit()
    {
        QFETCH(DocumentRow, doc);
        QFETCH(QString, field);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        RegisterWriter writer(&buffer);
        QVERIFY(writer.writeHeader(sampleHeader()));
        QVERIFY(writer.writeDocument(document(7, 250)));
        // Flushing before the size is taken, and again after the refusal, keeps bytes still held
        // by the writer from hiding a partly written record.
        QVERIFY(writer.flush());
        const qint64 before = buffer.size();

        QVERIFY(!writer.writeDocument(doc));
        QVERIFY2(writer.errorString().contains(field), qPrintable(writer.errorString()));
        QVERIFY(writer.flush());
        QCOMPARE(buffer.size(), before); // no part of the refused record
        // A refusal does not end the register: the writer still closes it, and the trailer counts
        // only the document of 250 that was accepted.
        QVERIFY(writer.writeTrailer());
        QVERIFY(buffer.data().endsWith("99"
                                       "000000001"
                                       "000000000000000250"
                                       "000000000000000250"
                                       "000000000000000000"
                                       "\r\n"));
    }

    // The trailer's totals hold 18 digits: the document that would pass them is refused by name, and
    // nothing after the last one that fits is written, whether documents come one by one or formatted
    // in batches with their totals.
    void refusesTotalsBeyondTheTrailer_data()
    {
        QTest::addColumn<int>("batch");
        QTest::newRow("one by one") << 0;
        QTest::newRow("one batch") << 1024;
        QTest::newRow("batches of 7") << 7;
    }

    void refusesTotalsBeyondTheTrailer()
    {
        QFETCH(int, batch);
        // 1,000 times this value is 999999999999999000, which still has 18 digits; the 1,001st
        // document brings the sum to 1000999999999998999, which has 19. Even all 1,002 stay far
        // below the limit of qint64, so the sum itself does not overflow.
        constexpr qint64 Largest = 999999999999999; // 15 digits: 1,000 of them fill the 18-digit total
        constexpr int Documents = 1002;
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        RegisterWriter writer(&buffer);
        QVERIFY(writer.writeHeader(sampleHeader()));
        QVERIFY(writer.flush());
        const qint64 headerSize = buffer.size();
        bool written = true;
        // A batch of 0 selects writeDocument() for each row; any other value is the number of
        // records formatted together.
        if (batch == 0) {
            for (int i = 1; i <= Documents && written; ++i) {
                DocumentRow d = document(i, Largest);
                d.serie = QUtf8StringView("Ç2");
                written = writer.writeDocument(d);
            }
        } else {
            for (int first = 1; first <= Documents && written; first += batch) {
                QByteArray records;
                RegisterWriter::Totals totals;
                // The last batch may be short, and a batch of 1024 shrinks to the 1,002 documents
                // there are.
                const int size = qMin(batch, Documents - first + 1);
                records.resize(qsizetype(size) * RegisterWriter::DocumentRecordSize);
                for (int i = 0; i < size; ++i) {
                    DocumentRow d = document(first + i, Largest);
                    d.serie = QUtf8StringView("Ç2");
                    QString error;
                    // Each record goes to its own slot in the shared block, i times the record
                    // size from the start. The totals are gathered beside it, since
                    // writeFormatted() receives only bytes, a count and these sums.
                    QVERIFY(RegisterWriter::formatDocument(
                        d, records.data() + qsizetype(i) * RegisterWriter::DocumentRecordSize, &error));
                    totals.add(d);
                }
                written = writer.writeFormatted(records.constData(), size, totals);
            }
        }
        QVERIFY(!written);
        // The same message is expected in batches, where the refused document lies inside a
        // formatted block. The Ç also has to survive the way into the record's code page and back.
        QCOMPARE(writer.errorString(),
                 QStringLiteral("Documento fiscal 1001 série Ç2: a quantidade ou os totais excedem os campos "
                                "do registro de encerramento."));
        // The count is 1000 in every row, even where fewer records reach the device: it tells how
        // many documents fit, not how many were written.
        QCOMPARE(writer.documentCount(), 1000);
        QVERIFY(writer.flush());
        // Batches are written whole or not at all.
        const qint64 fitting = batch == 0 ? 1000 : 1000 / batch * batch;
        // DocumentRecordSize must include the line end for this to hold: 98 + 2 bytes.
        QCOMPARE(buffer.size(), headerSize + fitting * RegisterWriter::DocumentRecordSize);
    }

    void writesCounterpartKind_data()
    {
        // The column is a QString and not a DocumentRow, because a row would only view the text.
        // The fetched local copy outlives the write below.
        QTest::addColumn<QString>("participante");
        QTest::addColumn<QByteArray>("field");
        QTest::newRow("CNPJ") << QStringLiteral("98765432000110") << QByteArray("J98765432000110");
        QTest::newRow("CPF with punctuation")
            << QStringLiteral("123.456.789-09") << QByteArray("F00012345678909");
        // A missing counterpart is accepted, unlike one with a wrong number of digits: the kind is
        // a blank and the number is all zeros.
        QTest::newRow("none") << QString() << QByteArray(" 00000000000000");
    }

    void writesCounterpartKind()
    {
        QFETCH(QString, participante);
        QFETCH(QByteArray, field);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        RegisterWriter writer(&buffer);
        DocumentRow d = document(1, 1);
        d.participante = participante;
        QVERIFY(writer.writeDocument(d));
        QVERIFY(writer.flush());
        // No header was written, so the record starts at byte 0. The kind follows 2 + 16 + 8 + 9 +
        // 3 = 38 bytes, and the 15 bytes read are its letter and 14 digits.
        QCOMPARE(buffer.data().mid(38, 15), field);
    }

    void refusesHeaderWithoutAFullCnpj_data()
    {
        QTest::addColumn<QString>("cnpj");
        QTest::addColumn<QString>("telefone");
        QTest::newRow("CNPJ of 13 digits") << QStringLiteral("1234567800019") << QStringLiteral("1134567890");
        QTest::newRow("CNPJ of 15 digits")
            << QStringLiteral("123456780001955") << QStringLiteral("1134567890");
        // The CNPJ is good here; the telephone is refused because its 13 digits exceed the field's
        // 12. It is not cut, as a long name would be.
        QTest::newRow("telephone of 13 digits")
            << QStringLiteral("12345678000195") << QStringLiteral("5511934567890");
    }

    void refusesHeaderWithoutAFullCnpj()
    {
        QFETCH(QString, cnpj);
        QFETCH(QString, telefone);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        RegisterWriter writer(&buffer);
        RegisterHeader h = sampleHeader();
        h.cnpj = cnpj;
        h.telefone = telefone;
        QVERIFY(!writer.writeHeader(h));
        QVERIFY(!writer.errorString().isEmpty());
        QCOMPARE(buffer.size(), 0);
    }

    void encodesWindows1252_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ASCII") << QStringLiteral("Ab 1-9") << QByteArray("Ab 1-9");
        QTest::newRow("Latin-1 letters")
            << QStringLiteral("çãéÇÃÉ") << QByteArray("\xE7\xE3\xE9\xC7\xC3\xC9");
        QTest::newRow("euro and dashes") << QStringLiteral("€–—“”") << QByteArray("\x80\x96\x97\x93\x94");
        QTest::newRow("decomposed cedilla") << QStringLiteral("c\u0327a")
                                            << QByteArray("\xE7"
                                                          "a");
        QTest::newRow("outside the code page") << QStringLiteral("łα") << QByteArray("??");
        // The character is a surrogate pair in UTF-16, yet it must give a single question mark and
        // not two.
        QTest::newRow("outside the plane") << QStringLiteral("a\U0001F600b") << QByteArray("a?b");
        QTest::newRow("controls") << QStringLiteral("a\tb\u0085c\u007F") << QByteArray("a b c ");
        // At width 4 the accent is the fifth UTF-16 unit but belongs to the fourth byte. Cutting
        // the text before composing it would leave a plain e.
        QTest::newRow("accent composed onto the cut's last letter") << QStringLiteral("abce\u0301f")
                                                                    << QByteArray("abc\xE9"
                                                                                  "f");
        QTest::newRow("code page letters past Latin-1")
            << QStringLiteral("ŠšŒœŸŽžƒˆ˜") << QByteArray("\x8A\x9A\x8C\x9C\x9F\x8E\x9E\x83\x88\x98");
    }

    void encodesWindows1252()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(Cp1252::encode(text), bytes);

        // Into a field, from UTF-16 and from UTF-8 alike: cut to the width or padded with blanks.
        for (const int width : {1, 4, 12}) {
            const QByteArray expected = bytes.left(width).leftJustified(width, ' ');
            QByteArray field(width, 'x');
            Cp1252::encodeField(text, field.data(), width);
            QCOMPARE(field, expected);
            // The field is filled with x again so that a byte the second call fails to write
            // cannot pass as a result of the first.
            field.fill('x');
            // The UTF-8 bytes need a name of their own, since the view passed below does not keep
            // them alive.
            const QByteArray utf8 = text.toUtf8();
            Cp1252::encodeField(QUtf8StringView(utf8), field.data(), width);
            QCOMPARE(field, expected);
        }
    }

    void readsMoneyExactly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("cents");
        // In binary floating point 0.29 * 100 falls just below 29 and would truncate to 28.
        QTest::newRow("cents that floats miss") << QStringLiteral("0.29") << true << qint64(29);
        QTest::newRow("largest NUMERIC(15,2)")
            << QStringLiteral("9999999999999.99") << true << qint64(999999999999999);
        QTest::newRow("integer") << QStringLiteral("12") << true << qint64(1200);
        QTest::newRow("one decimal") << QStringLiteral("12.5") << true << qint64(1250);
        // A third decimal is accepted when it is zero, as no value is lost; 1.005 below is
        // refused, not rounded.
        QTest::newRow("scale zeros") << QStringLiteral("12.500") << true << qint64(1250);
        QTest::newRow("leading zeros") << QStringLiteral("007.10") << true << qint64(710);
        // The parser takes negative amounts; it is writeDocument() that refuses them.
        QTest::newRow("negative") << QStringLiteral("-1.05") << true << qint64(-105);
        QTest::newRow("empty") << QString() << false << qint64(0);
        QTest::newRow("three decimals") << QStringLiteral("1.005") << false << qint64(0);
        QTest::newRow("exponent") << QStringLiteral("1e3") << false << qint64(0);
        QTest::newRow("comma") << QStringLiteral("1,50") << false << qint64(0);
        QTest::newRow("trailing dot") << QStringLiteral("12.") << false << qint64(0);
        QTest::newRow("no integer part") << QStringLiteral(".5") << false << qint64(0);
        // The limit counts cents: 14 integer digits and 2 decimals make 16, one more than the
        // largest value above.
        QTest::newRow("16 digits") << QStringLiteral("12345678901234.00") << false << qint64(0);
    }

    void readsMoneyExactly()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(qint64, cents);
        const std::optional<qint64> value = DecimalCents::parse(text);
        QCOMPARE(value.has_value(), valid);
        // An invalid text yields an empty optional, which must not be dereferenced; the 0 in those
        // rows is only a filler.
        if (valid)
            QCOMPARE(*value, cents);
    }
};

// The guiless main gives the tests a QCoreApplication, so they run without a display.
QTEST_GUILESS_MAIN(tst_RegistroWriter)
#include "tst_register_writer.moc"
