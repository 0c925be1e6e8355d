#include "RegisterWriter.h"

#include "Cp1252.h"

#include <QIODevice>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr int kValueWidth = 15;
constexpr int kTotalWidth = 18;
constexpr int kCountWidth = 9;
constexpr int kLongestRecord = 256;
constexpr qsizetype kPieceSize = qsizetype{64} * 1024;
// Where a document record holds its number, its series and its first value.
constexpr int kNumeroAt = 26;
constexpr int kSerieAt = 35;
constexpr int kValuesAt = 53;

// The largest value of so many digits, up to 18; asked for every number of every record.
qint64 largest(int digits)
{
    static constexpr auto Table = [] {
        std::array<qint64, 19> table{};
        for (std::size_t i = 1; i < table.size(); ++i)
            table[i] = table[i - 1] * 10 + 9;
        return table;
    }();
    return Table[std::size_t(std::clamp(digits, 0, 18))];
}

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Calls f with each ASCII digit of text, in order. Digits are single units in every encoding.
template <typename F> void forEachDigit(QAnyStringView text, F f)
{
    text.visit([&f](auto view) {
        for (const auto unit : view) {
            if constexpr (sizeof(unit) == 1) {
                if (isDigit(static_cast<unsigned char>(unit)))
                    f(char(unit));
            } else if (const char16_t c = char16_t(QChar(unit).unicode()); isDigit(c)) {
                f(char(c));
            }
        }
    });
}

// The value of width ASCII digits.
qint64 digitsValue(const char *p, int width)
{
    qint64 value = 0;
    for (int i = 0; i < width; ++i)
        value = value * 10 + (p[i] - '0');
    return value;
}

int digitCount(QAnyStringView text)
{
    int n = 0;
    forEachDigit(text, [&n](char) { ++n; });
    return n;
}

// value, which fits, right-aligned in width digits with leading zeros: two digits a division, and the
// zeros at once, since most values are far shorter than their fields.
void writeDigits(qint64 value, char *out, int width)
{
    static constexpr char Pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char *p = out + width;
    auto left = quint64(value);
    while (left >= 100 && p - out >= 2) {
        const auto pair = unsigned(left % 100) * 2;
        left /= 100;
        p -= 2;
        p[0] = Pairs[pair];
        p[1] = Pairs[pair + 1];
    }
    while (left > 0 && p > out) {
        *--p = char('0' + left % 10);
        left /= 10;
    }
    std::memset(out, '0', std::size_t(p - out));
}

// One record being built in a fixed buffer; the first field that cannot be written sets the error and
// the rest are skipped.
class Record
{
public:
    // into: where to build it (a whole record's room), rather than in this object; a record copied
    // out right after its small writes waits for them to reach memory.
    explicit Record(const char *type, char *into = nullptr) : m_bytes(into ? into : m_own)
    {
        m_bytes[0] = type[0];
        m_bytes[1] = type[1];
    }

    void text(QAnyStringView value, int width)
    {
        Cp1252::encodeField(value, m_bytes + m_size, width);
        m_size += width;
    }

    void number(qint64 value, int width, const char *field)
    {
        if (failed())
            return;
        if (value < 0) {
            m_error = QStringLiteral("o campo %1 não aceita o valor negativo %2.")
                          .arg(QLatin1StringView(field))
                          .arg(value);
            return;
        }
        if (value > largest(width)) {
            m_error = QStringLiteral("o valor %1 do campo %2 não cabe em %3 dígitos.")
                          .arg(value)
                          .arg(QLatin1StringView(field))
                          .arg(width);
            return;
        }
        writeDigits(value, m_bytes + m_size, width);
        m_size += width;
    }

    // Digits only, as a number field; more digits than the width is an error, fewer are zero-padded.
    void digits(QAnyStringView value, int width, const char *field)
    {
        if (failed())
            return;
        const int count = digitCount(value);
        if (count > width) {
            m_error = QStringLiteral("o campo %1 tem mais de %2 dígitos: %3.")
                          .arg(QLatin1StringView(field))
                          .arg(width)
                          .arg(value.toString());
            return;
        }
        std::memset(m_bytes + m_size, '0', size_t(width - count));
        char *p = m_bytes + m_size + width - count;
        forEachDigit(value, [&p](char c) { *p++ = c; });
        m_size += width;
    }

    // The counterpart's kind (J for a CNPJ's 14 digits, F for a CPF's 11, blank for none) and its
    // digits as a number field.
    void counterpart(QAnyStringView value, int width)
    {
        if (failed())
            return;
        char digits[14];
        int count = 0;
        forEachDigit(value, [&](char c) {
            if (count < int(sizeof digits))
                digits[count] = c;
            ++count;
        });
        const char kind = count == 14 ? 'J' : count == 11 ? 'F' : count == 0 ? ' ' : '\0';
        if (kind == '\0') {
            m_error = QStringLiteral("o CNPJ/CPF do participante \"%1\" não tem 14 nem 11 dígitos.")
                          .arg(value.toString());
            return;
        }
        m_bytes[m_size++] = kind;
        std::memset(m_bytes + m_size, '0', size_t(width - count));
        std::memcpy(m_bytes + m_size + width - count, digits, size_t(count));
        m_size += width;
    }

    // year 0 stands for a missing or invalid date.
    void date(int year, int month, int day, const char *field)
    {
        if (failed())
            return;
        if (year < 1 || year > 9999) {
            m_error = QStringLiteral("o campo %1 não tem uma data válida.").arg(QLatin1StringView(field));
            return;
        }
        put(year, 4);
        put(month, 2);
        put(day, 2);
    }

    void date(const QDate &value, const char *field)
    {
        if (!value.isValid())
            date(0, 0, 0, field);
        else
            date(value.year(), value.month(), value.day(), field);
    }

    void fail(const QString &error)
    {
        if (m_error.isEmpty())
            m_error = error;
    }

    bool failed() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }

    // The record with its CR LF.
    const char *finish()
    {
        m_bytes[m_size++] = '\r';
        m_bytes[m_size++] = '\n';
        return m_bytes;
    }
    int size() const { return m_size; }

private:
    void put(int value, int width)
    {
        for (int i = width - 1; i >= 0; --i) {
            m_bytes[m_size + i] = char('0' + value % 10);
            value /= 10;
        }
        m_size += width;
    }

    char m_own[kLongestRecord];
    char *m_bytes;
    int m_size = 2;
    QString m_error;
};

} // namespace

RegisterWriter::RegisterWriter(QIODevice *device, QIODevice *copy) : m_device(device), m_copy(copy)
{
    m_pending.reserve(kPieceSize + kLongestRecord);
}

RegisterWriter::~RegisterWriter() = default;

bool RegisterWriter::writeHeader(const RegisterHeader &header)
{
    Record r("00");
    r.text(header.empresa, 2);
    if (digitCount(header.cnpj) != 14)
        r.fail(QStringLiteral("o CNPJ \"%1\" dos parâmetros da empresa %2 não tem 14 dígitos.")
                   .arg(header.cnpj, header.empresa));
    r.digits(header.cnpj, 14, "NRCNPJ");
    r.text(header.nomeEmpresa, 40);
    r.text(header.inscricao, 16);
    r.date(header.primeiroDia, "DTINICIAL");
    r.date(header.ultimoDia, "DTFINAL");
    r.text(header.imposto, 2);
    r.text(header.responsavel, 40);
    r.digits(header.telefone, 12, "NRTELEFONE");
    r.text(header.uf, 2);
    r.text(header.municipio, 30);
    r.text(header.versao, 3);
    if (r.failed()) {
        m_error = QStringLiteral("Registro de abertura inválido: ") + r.error();
        return false;
    }
    const char *bytes = r.finish();
    return put(bytes, r.size());
}

bool RegisterWriter::formatDocument(const DocumentRow &document, char *out, QString *error)
{
    Record r("10", out);
    r.text(document.inscricao, 16);
    r.date(document.year, document.month, document.day, "DTEMISSAO");
    r.number(document.numero, 9, "NRDOCUMENTO");
    r.text(document.serie, 3);
    r.counterpart(document.participante, 14);
    r.number(document.valorTotal, kValueWidth, "VLTOTAL");
    r.number(document.valorBase, kValueWidth, "VLBASE");
    r.number(document.valorImposto, kValueWidth, "VLIMPOSTO");
    if (r.failed()) {
        *error = documentError(document.numero, document.serie, r.error());
        return false;
    }
    r.finish();
    return true;
}

QString RegisterWriter::documentError(qint64 numero, QAnyStringView serie, const QString &why)
{
    return QStringLiteral("Documento fiscal %1 série %2: ").arg(numero).arg(serie.toString()) + why;
}

bool RegisterWriter::fitsTrailer(qint64 count, const Totals &totals)
{
    return count <= largest(kCountWidth) && totals.total <= largest(kTotalWidth) &&
           totals.base <= largest(kTotalWidth) && totals.imposto <= largest(kTotalWidth);
}

bool RegisterWriter::count(const DocumentRow &document)
{
    // Each value is below 10^15 and each total stays below 10^18, so the sums cannot overflow.
    Totals totals = m_totals;
    totals.add(document);
    if (!fitsTrailer(m_count + 1, totals)) {
        m_error = documentError(
            document.numero, document.serie,
            QStringLiteral("a quantidade ou os totais excedem os campos do registro de encerramento."));
        return false;
    }
    ++m_count;
    m_totals = totals;
    return true;
}

bool RegisterWriter::countFormatted(const char *records, int size, const Totals &totals)
{
    Q_ASSERT(size <= MostFormatted);
    const Totals after{m_totals.total + totals.total, m_totals.base + totals.base,
                       m_totals.imposto + totals.imposto};
    if (fitsTrailer(m_count + size, after)) {
        m_count += size;
        m_totals = after;
        return true;
    }
    // Values are never negative: adding the records in turn finds the first that does not fit, named
    // by its number and series as the record holds them.
    for (int i = 0; i < size; ++i) {
        const char *record = records + qsizetype(i) * DocumentRecordSize;
        DocumentRow document;
        document.numero = digitsValue(record + kNumeroAt, 9);
        QString serie = Cp1252::decode(QByteArrayView(record + kSerieAt, 3));
        while (serie.endsWith(u' '))
            serie.chop(1); // the field's padding
        document.serie = serie;
        const char *values = record + kValuesAt;
        document.valorTotal = digitsValue(values, kValueWidth);
        document.valorBase = digitsValue(values + kValueWidth, kValueWidth);
        document.valorImposto = digitsValue(values + kValueWidth + kValueWidth, kValueWidth);
        if (!count(document))
            return false;
    }
    return true;
}

bool RegisterWriter::writeDocument(const DocumentRow &document)
{
    char record[DocumentRecordSize];
    return formatDocument(document, record, &m_error) && count(document) && put(record, DocumentRecordSize);
}

bool RegisterWriter::writeFormatted(const char *records, int size, const Totals &totals)
{
    return countFormatted(records, size, totals) && put(records, qsizetype(size) * DocumentRecordSize);
}

bool RegisterWriter::writeTrailer()
{
    Record r("99");
    r.number(m_count, kCountWidth, "QTDOCUMENTOS");
    r.number(m_totals.total, kTotalWidth, "VLTOTAL");
    r.number(m_totals.base, kTotalWidth, "VLBASE");
    r.number(m_totals.imposto, kTotalWidth, "VLIMPOSTO");
    const char *bytes = r.finish();
    return put(bytes, r.size()) && flush();
}

bool RegisterWriter::put(const char *records, qsizetype size)
{
    if (m_pending.size() + size < kPieceSize) {
        m_pending.append(records, size);
        return true;
    }
    return flush() && hand(records, size);
}

bool RegisterWriter::flush()
{
    const bool written = hand(m_pending.constData(), m_pending.size());
    m_pending.resize(0);
    return written;
}

bool RegisterWriter::hand(const char *bytes, qsizetype size)
{
    if (size == 0)
        return true;
    if (m_device->write(bytes, size) != size || (m_copy && m_copy->write(bytes, size) != size)) {
        m_error = QStringLiteral("Não foi possível gravar o registro no arquivo.");
        return false;
    }
    return true;
}
