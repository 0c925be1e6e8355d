/*
 * Turns the header, the documents and the running totals into fixed-width byte records and sends
 * them to a device the caller owns. A Record collects one line and remembers its first error; only
 * a line without error reaches put(). The caller writes the header, then the documents, then the
 * trailer, and stops at the first false, whose reason is in errorString(). Count and totals grow
 * with each document written and are what the trailer prints.
 */
#include "RegisterWriter.h"

#include "Cp1252.h"

#include <QIODevice>

namespace {

constexpr int kValueWidth = 15;
constexpr int kTotalWidth = 18;
constexpr int kCountWidth = 9;

// The greatest number of that many digits: largest(3) goes 9, 99, 999. It holds up to 18 digits,
// the widest field here; 19 nines would overflow a qint64.
qint64 largest(int digits)
{
    qint64 value = 0;
    for (int i = 0; i < digits; ++i)
        value = value * 10 + 9;
    return value;
}

// Keeps ASCII digits only, so punctuation does not count towards a length: "12.3-4" gives "1234".
// Digits of other scripts are dropped too.
QString digitsOf(const QString &text)
{
    QString digits;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    }
    return digits;
}

// One record being built; the first field that cannot be written sets the error and the rest are skipped.
class Record
{
public:
    explicit Record(const char *type) : m_bytes(type) {}

    // Encoding comes before measuring, so width counts output bytes. An empty value becomes a
    // field of spaces.
    void text(const QString &value, int width)
    {
        QByteArray bytes = Cp1252::encode(value).left(width);
        m_bytes.append(bytes.leftJustified(width, ' '));
    }

    void number(qint64 value, int width, const QString &field)
    {
        if (!m_error.isEmpty())
            return;
        if (value < 0) {
            m_error = QStringLiteral("o campo %1 não aceita o valor negativo %2.").arg(field).arg(value);
            return;
        }
        if (value > largest(width)) {
            m_error = QStringLiteral("o valor %1 do campo %2 não cabe em %3 dígitos.")
                          .arg(value)
                          .arg(field)
                          .arg(width);
            return;
        }
        // Numbers are right-aligned with zeros: 1234 in 9 digits becomes 000001234. The checks
        // above matter because rightJustified does not shorten a longer value, which would shift
        // every later field.
        m_bytes.append(QByteArray::number(value).rightJustified(width, '0'));
    }

    // Digits only, as a number field; more digits than the width is an error, fewer are zero-padded.
    void digits(const QString &value, int width, const QString &field)
    {
        if (!m_error.isEmpty())
            return;
        const QString d = digitsOf(value);
        if (d.size() > width) {
            m_error =
                QStringLiteral("o campo %1 tem mais de %2 dígitos: %3.").arg(field).arg(width).arg(value);
            return;
        }
        m_bytes.append(d.toLatin1().rightJustified(width, '0'));
    }

    void date(const QDate &value, const QString &field)
    {
        if (!m_error.isEmpty())
            return;
        // The year range keeps yyyyMMdd at exactly eight characters.
        if (!value.isValid() || value.year() < 1 || value.year() > 9999) {
            m_error = QStringLiteral("o campo %1 não tem uma data válida.").arg(field);
            return;
        }
        m_bytes.append(value.toString(QStringLiteral("yyyyMMdd")).toLatin1());
    }

    void fail(const QString &error)
    {
        if (m_error.isEmpty())
            m_error = error;
    }

    QString error() const { return m_error; }
    // Meaningful only while error() is empty: a refused field adds nothing, so the line would be
    // short.
    QByteArray bytes() const { return m_bytes + "\r\n"; }

private:
    QByteArray m_bytes;
    QString m_error;
};

} // namespace

RegisterWriter::RegisterWriter(QIODevice *device) : m_device(device) {}

bool RegisterWriter::writeHeader(const RegisterHeader &header)
{
    Record r("00");
    r.text(header.empresa, 2);
    // digits() refuses only too many digits and would pad a shorter CNPJ with zeros, so the exact
    // length is tested first. Once this fails, the call below does nothing.
    if (digitsOf(header.cnpj).size() != 14)
        r.fail(QStringLiteral("o CNPJ \"%1\" dos parâmetros da empresa %2 não tem 14 dígitos.")
                   .arg(header.cnpj, header.empresa));
    r.digits(header.cnpj, 14, QStringLiteral("NRCNPJ"));
    r.text(header.nomeEmpresa, 40);
    r.text(header.inscricao, 16);
    r.date(header.primeiroDia, QStringLiteral("DTINICIAL"));
    r.date(header.ultimoDia, QStringLiteral("DTFINAL"));
    r.text(header.imposto, 2);
    r.text(header.responsavel, 40);
    r.digits(header.telefone, 12, QStringLiteral("NRTELEFONE"));
    r.text(header.uf, 2);
    r.text(header.municipio, 30);
    r.text(header.versao, 3);
    if (!r.error().isEmpty()) {
        m_error = QStringLiteral("Registro de abertura inválido: ") + r.error();
        return false;
    }
    return put(r.bytes());
}

bool RegisterWriter::writeDocument(const FiscalDocument &document)
{
    Record r("10");
    r.text(document.inscricao, 16);
    r.date(document.emissao, QStringLiteral("DTEMISSAO"));
    r.number(document.numero, 9, QStringLiteral("NRDOCUMENTO"));
    r.text(document.serie, 3);
    // The digit count picks the type letter. An 11-digit number gets "F" and is then padded to 14
    // with three leading zeros; no digits at all gives a blank type and 14 zeros.
    const int participantDigits = int(digitsOf(document.participante).size());
    if (participantDigits == 14)
        r.text(QStringLiteral("J"), 1);
    else if (participantDigits == 11)
        r.text(QStringLiteral("F"), 1);
    else if (participantDigits == 0)
        r.text(QString(), 1);
    else
        r.fail(QStringLiteral("o CNPJ/CPF do participante \"%1\" não tem 14 nem 11 dígitos.")
                   .arg(document.participante));
    r.digits(document.participante, 14, QStringLiteral("NRCNPJCPF"));
    r.number(document.valorTotal, kValueWidth, QStringLiteral("VLTOTAL"));
    r.number(document.valorBase, kValueWidth, QStringLiteral("VLBASE"));
    r.number(document.valorImposto, kValueWidth, QStringLiteral("VLIMPOSTO"));

    // Each value is below 10^15 and each total stays below 10^18, so the sums cannot overflow.
    const qint64 total = m_total + document.valorTotal;
    const qint64 base = m_base + document.valorBase;
    const qint64 imposto = m_imposto + document.valorImposto;
    // The trailer's limits are enforced here, before the document is written, so that the closing
    // record can hold whatever has been accepted.
    if (r.error().isEmpty() && (m_count + 1 > largest(kCountWidth) || total > largest(kTotalWidth) ||
                                base > largest(kTotalWidth) || imposto > largest(kTotalWidth)))
        r.fail(QStringLiteral("a quantidade ou os totais excedem os campos do registro de encerramento."));
    if (!r.error().isEmpty()) {
        m_error = QStringLiteral("Documento fiscal %1 série %2: ").arg(document.numero).arg(document.serie) +
                  r.error();
        return false;
    }
    if (!put(r.bytes()))
        return false;
    // Count and totals move only after the record went out, so they describe exactly the documents
    // written.
    ++m_count;
    m_total = total;
    m_base = base;
    m_imposto = imposto;
    return true;
}

// No field error is checked: writeDocument() has already kept count and totals within these
// widths, and number() refused negative values.
bool RegisterWriter::writeTrailer()
{
    Record r("99");
    r.number(m_count, kCountWidth, QStringLiteral("QTDOCUMENTOS"));
    r.number(m_total, kTotalWidth, QStringLiteral("VLTOTAL"));
    r.number(m_base, kTotalWidth, QStringLiteral("VLBASE"));
    r.number(m_imposto, kTotalWidth, QStringLiteral("VLIMPOSTO"));
    return put(r.bytes());
}

bool RegisterWriter::put(const QByteArray &record)
{
    // A short write counts as a failure just like -1, since part of a record would break the fixed
    // layout.
    if (m_device->write(record) != record.size()) {
        m_error = QStringLiteral("Não foi possível gravar o registro no arquivo.");
        return false;
    }
    return true;
}
