/*
 * Runs a select as a binary COPY over a libpq connection and decodes its byte stream into document
 * rows, one per call. The constructor starts the copy; next() reads the header once, pulls
 * messages into a buffer until a whole tuple is there, and decodes it in place. The end of the
 * stream, an error or the destructor takes the connection out of copy state, and no other
 * statement can run on it before that. The flag m_copying records whether that is still to be
 * done. Buffer moves invalidate the views of the previous row.
 */
#include "PgCopyCursor.h"

#include "RepositoryError.h"

#include <QDate>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>
#include <QtEndian>

#include <libpq-fe.h>

#include <cstring>
#include <limits>
#include <optional>

namespace {

// The order must match the select's columns, since fields are found by position alone. The text
// columns also index m_converted, whose size equals ColumnCount.
enum Column { Inscricao, Emissao, Numero, Serie, Participante, Total, Base, Imposto, ColumnCount };

constexpr char kSignature[] = "PGCOPY\n\377\r\n"; // and a zero byte: 11 bytes
constexpr int kSignatureSize = 11;
// After the signature come four bytes of flags and four giving the length of a header extension,
// 19 bytes in all.
constexpr int kHeaderSize = kSignatureSize + 8;
constexpr qint64 kPostgresEpoch = 2451545; // 2000-01-01 as a Julian day

// What Qt's driver adds to the server's message when a statement fails as it is prepared, and when it
// fails as it runs, before its first row or after.
const char kPrepareFailed[] = "Unable to prepare statement";
const char kRunFailed[] = "Unable to create query";

// Wire integers are in network byte order and may lie at any alignment; the caller makes sure that
// sizeof(T) bytes are there.
template <typename T> T bigEndian(const char *p)
{
    return qFromBigEndian<T>(p);
}

bool isAscii(const char *p, int size)
{
    for (int i = 0; i < size; ++i) {
        if (static_cast<unsigned char>(p[i]) >= 0x80)
            return false;
    }
    return true;
}

// The server's message as Qt's driver reports it: the message, its SQLSTATE, then the driver's words.
QString driverStyleError(pg_conn *connection, pg_result *result, const char *stage)
{
    QString message = QString::fromUtf8(PQerrorMessage(connection));
    if (result) {
        if (const char *state = PQresultErrorField(result, PG_DIAG_SQLSTATE))
            message += QStringLiteral("(%1)").arg(QLatin1StringView(state));
    }
    // A message that ends in its SQLSTATE gets a space before the driver's words; one that ends in
    // the server's line break needs none.
    if (!message.isEmpty() && !message.endsWith(u'\n'))
        message += u' ';
    return message + QStringLiteral("QPSQL: ") + QLatin1StringView(stage);
}

// A numeric's decimal text, as the server would print it: for the message about a value refused.
QString numericText(const char *p, int size)
{
    if (size < 8)
        return QString();
    const int digits = bigEndian<qint16>(p);
    const int weight = bigEndian<qint16>(p + 2);
    const quint16 sign = bigEndian<quint16>(p + 4);
    const int scale = bigEndian<quint16>(p + 6);
    if (sign == 0xC000)
        return QStringLiteral("NaN");
    if (sign == 0xD000 || sign == 0xF000)
        return sign == 0xD000 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // Digits outside those sent count as zero, because the wire form leaves out zero groups at
    // either end.
    const auto digit = [&](int i) {
        return i >= 0 && i < digits && 8 + 2 * i + 2 <= size
                   ? int(bigEndian<qint16>(p + 8 + 2 * qsizetype(i)))
                   : 0;
    };
    QString text = sign == 0x4000 ? QStringLiteral("-") : QString();
    if (weight < 0)
        text += u'0';
    // Each digit is a group of four decimals, so all but the first are padded: groups 1 and 5 with
    // weight 1 print as 10005.
    for (int i = 0; i <= weight; ++i)
        text +=
            i == 0 ? QString::number(digit(i)) : QStringLiteral("%1").arg(digit(i), 4, 10, QLatin1Char('0'));
    if (scale > 0) {
        QString fraction;
        // Starting at weight + 1 supplies the leading zeros of small values: 0.00001234 comes as
        // the single group 1234 with weight -2, so index -1 gives 0000 and index 0 gives 1234. The
        // last group is cut to the scale.
        for (int i = weight + 1; fraction.size() < scale; ++i)
            fraction += QStringLiteral("%1").arg(digit(i), 4, 10, QLatin1Char('0'));
        text += u'.' + fraction.left(scale);
    }
    return text;
}

// A numeric in cents; none when it is not a number, has more than two decimals or does not fit.
std::optional<qint64> numericCents(const char *p, int size)
{
    // Traced for 12345.67: the groups are 1, 2345 and 6700 with weight 1, so whole becomes 12345,
    // cents 67 and the result 1234567. The declared scale is not consulted, so 1.500 is accepted
    // as 150 while 1.505 is refused.
    if (size < 8)
        return std::nullopt;
    const int digits = bigEndian<qint16>(p);
    const int weight = bigEndian<qint16>(p + 2);
    const quint16 sign = bigEndian<quint16>(p + 4);
    // Refuses NaN and the infinities by their sign codes, and requires the size to match the digit
    // count, so that digit() never reads past the field.
    if ((sign != 0 && sign != 0x4000) || digits < 0 || size != 8 + 2 * digits)
        return std::nullopt;
    // Base-10000 digits, the one at index i worth 10000^(weight - i); those past the last are zero.
    const auto digit = [&](int i) {
        return i < digits ? int(bigEndian<qint16>(p + 8 + 2 * qsizetype(i))) : 0;
    };
    qint64 whole = 0;
    for (int i = 0; i <= weight; ++i) {
        const int d = digit(i);
        if (d < 0 || d > 9999 || __builtin_mul_overflow(whole, qint64(10000), &whole) ||
            __builtin_add_overflow(whole, qint64(d), &whole))
            return std::nullopt;
    }
    // The first fraction digit holds the cents in its upper half; anything finer must be zero.
    int cents = 0;
    // When weight is below -1 the first group sent lies beyond the cents, so index weight + 1 is
    // never met and a nonzero group refuses the value.
    for (int i = qMax(0, weight + 1); i < digits; ++i) {
        const int d = digit(i);
        if (i == weight + 1 && d >= 0 && d <= 9999 && d % 100 == 0)
            cents = d / 100;
        else if (d != 0)
            return std::nullopt;
    }
    qint64 value = 0;
    if (__builtin_mul_overflow(whole, qint64(100), &value) ||
        __builtin_add_overflow(value, qint64(cents), &value))
        return std::nullopt;
    return sign == 0x4000 ? -value : value;
}

// The server's text of a date its wire form gives (days since 2000-01-01): what Qt's driver would show.
QString dateText(qint32 days)
{
    // The two extremes of the range stand for the infinities and must be caught before they are
    // taken as day counts.
    if (days == std::numeric_limits<qint32>::max())
        return QStringLiteral("infinity");
    if (days == std::numeric_limits<qint32>::min())
        return QStringLiteral("-infinity");
    const QDate date = QDate::fromJulianDay(kPostgresEpoch + days);
    const int year = date.year();
    const QString text = QStringLiteral("%1-%2-%3")
                             .arg(year > 0 ? year : 1 - year, 4, 10, QLatin1Char('0'))
                             .arg(date.month(), 2, 10, QLatin1Char('0'))
                             .arg(date.day(), 2, 10, QLatin1Char('0'));
    return year > 0 ? text : text + QStringLiteral(" BC");
}

} // namespace

pg_conn *PgCopyCursor::handleOf(const QSqlDatabase &database)
{
    if (!database.isOpen() || !database.driver())
        return nullptr;
    // The variant holds a pointer to the connection, so its type name is checked before the cast.
    // The connection remains the driver's; this class never closes it.
    const QVariant handle = database.driver()->handle();
    // Qt names the type by the structure behind libpq's typedef.
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
        return nullptr;
    pg_conn *connection = *static_cast<pg_conn *const *>(handle.constData());
    // next() hands out the server's bytes as UTF-8 views without converting them, which is right
    // only under this client encoding.
    if (!connection || std::strcmp(pg_encoding_to_char(PQclientEncoding(connection)), "UTF8") != 0)
        return nullptr;
    return connection;
}

// COPY accepts no bound parameters, so the values become part of the statement's text. On success
// the connection stays in copy state, with this object responsible for ending it.
PgCopyCursor::PgCopyCursor(pg_conn *connection, const QString &select, const QVariantList &values)
    : m_connection(connection)
{
    const QByteArray copy = "COPY (" + inlined(select, values) + ") TO STDOUT (FORMAT binary)";
    pg_result *result = PQexec(m_connection, copy.constData());
    if (PQresultStatus(result) != PGRES_COPY_OUT) {
        // Errors found before the statement runs are those Qt's driver meets when it prepares it.
        const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        // SQLSTATE class 42 covers syntax errors and unknown names, found on analysis; 42501, lack
        // of privilege, belongs to the same class but is reported as a failure of the run.
        const bool analysis = state && std::strncmp(state, "42", 2) == 0 && std::strcmp(state, "42501") != 0;
        const QString error = driverStyleError(m_connection, result, analysis ? kPrepareFailed : kRunFailed);
        PQclear(result);
        // The destructor does not run when the constructor throws, so the results left over are
        // drained here; libpq takes no new statement until PQgetResult returns null.
        while (pg_result *more = PQgetResult(m_connection))
            PQclear(more);
        throw RepositoryError(error);
    }
    PQclear(result);
    m_copying = true;
}

PgCopyCursor::~PgCopyCursor()
{
    if (m_copying)
        abandon();
}

QByteArray PgCopyCursor::inlined(const QString &select, const QVariantList &values) const
{
    const QByteArray sql = select.toUtf8();
    QByteArray out;
    out.reserve(sql.size() + 32 * values.size());
    qsizetype next = 0;
    // Going byte by byte is sound in UTF-8, where no multibyte character contains the byte of "?".
    // Every "?" counts as a placeholder, even inside a quoted text of the select, and values left
    // over are ignored.
    for (const char c : sql) {
        if (c != '?') {
            out += c;
            continue;
        }
        if (next >= values.size())
            throw RepositoryError(QStringLiteral("consulta de documentos com valores a menos"));
        const QVariant &value = values.at(next++);
        if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int) {
            out += QByteArray::number(value.toLongLong());
            continue;
        }
        // Anything but an integer goes in as quoted text, which the server converts to the type
        // the expression needs. PQescapeLiteral adds the quotes itself.
        const QByteArray text = value.toString().toUtf8();
        char *literal = PQescapeLiteral(m_connection, text.constData(), size_t(text.size()));
        if (!literal)
            throw RepositoryError(QString::fromUtf8(PQerrorMessage(m_connection)));
        out += literal;
        PQfreemem(literal);
    }
    return out;
}

// Takes the next message of the copy into the data; false when the copy has ended.
bool PgCopyCursor::receive()
{
    char *message = nullptr;
    // The zero makes the call wait for data. A negative size means the end or an error, and
    // finish() tells them apart by the statement's result.
    const int size = PQgetCopyData(m_connection, &message, 0);
    if (size > 0) {
        // Bytes already taken are dropped before appending, so the buffer does not grow with the
        // copy. Both this and the append may move the data: pointers into m_data must be taken
        // again after each call.
        if (m_pos == m_data.size()) {
            m_data.resize(0);
            m_pos = 0;
        } else if (m_pos > 0) {
            m_data.remove(0, m_pos);
            m_pos = 0;
        }
        m_data.append(message, size);
        PQfreemem(message);
        return true;
    }
    finish();
    return false;
}

// Collects the statement's end; throws its error.
void PgCopyCursor::finish()
{
    // Cleared before the status is looked at, so that when fail() throws, the destructor does not
    // try to cancel a copy that is over.
    m_copying = false;
    pg_result *result = PQgetResult(m_connection);
    if (PQresultStatus(result) != PGRES_COMMAND_OK)
        fail(result);
    PQclear(result);
    while (pg_result *more = PQgetResult(m_connection))
        PQclear(more);
}

void PgCopyCursor::fail(pg_result *result)
{
    // The text is built before the result is cleared, because the SQLSTATE it quotes belongs to
    // that result. fail() takes over the result and leaves the connection drained.
    const QString error = driverStyleError(m_connection, result, kRunFailed);
    PQclear(result);
    while (pg_result *more = PQgetResult(m_connection))
        PQclear(more);
    m_copying = false;
    throw RepositoryError(error);
}

// The server stops sending; what it had sent is read and dropped, so Qt's driver finds the connection
// idle (its transaction, if any, aborted: only a rollback follows).
void PgCopyCursor::abandon()
{
    // Called from the destructor, so failures are not reported. If the cancel request does not get
    // through, the loop below reads whatever the server still sends up to the end of the copy.
    if (PGcancel *cancel = PQgetCancel(m_connection)) {
        char error[256];
        PQcancel(cancel, error, int(sizeof error));
        PQfreeCancel(cancel);
    }
    char *message = nullptr;
    while (PQgetCopyData(m_connection, &message, 0) > 0)
        PQfreemem(message);
    while (pg_result *result = PQgetResult(m_connection))
        PQclear(result);
    m_copying = false;
}

// The bytes of one tuple at m_pos, or -1 when they have not all come yet.
qsizetype PgCopyCursor::tupleSize() const
{
    const qsizetype available = m_data.size() - m_pos;
    const char *p = m_data.constData() + m_pos;
    if (available < 2)
        return -1;
    // A tuple is a 16-bit field count, then a 32-bit length and the data for each field; a bigint
    // takes 4 + 8 bytes. A negative count is the trailer, which has nothing after its two bytes.
    const int fields = bigEndian<qint16>(p);
    if (fields < 0)
        return 2;
    qsizetype size = 2;
    for (int i = 0; i < fields; ++i) {
        if (available < size + 4)
            return -1;
        const qint32 length = bigEndian<qint32>(p + size);
        // A null has length -1 and no data, so it adds only its four length bytes.
        size += 4 + (length > 0 ? length : 0);
    }
    return available < size ? -1 : size;
}

bool PgCopyCursor::readHeader()
{
    while (m_data.size() - m_pos < kHeaderSize) {
        if (!receive())
            return false;
    }
    const char *p = m_data.constData() + m_pos;
    // The comparison includes the terminator of the string constant, which serves as the
    // signature's zero byte.
    if (std::memcmp(p, kSignature, kSignatureSize) != 0)
        throw RepositoryError(QStringLiteral("resposta de COPY inesperada do servidor"));
    const qint32 extension = bigEndian<qint32>(p + kSignatureSize + 4);
    if (extension < 0)
        throw RepositoryError(QStringLiteral("resposta de COPY inesperada do servidor"));
    // An extension is skipped unread, whatever its length. The position is advanced only once all
    // of it has arrived.
    while (m_data.size() - m_pos < kHeaderSize + extension) {
        if (!receive())
            return false;
    }
    m_pos += kHeaderSize + extension;
    m_headerRead = true;
    return true;
}

QAnyStringView PgCopyCursor::text(const Field &field, int column)
{
    // A null text becomes an empty one, so callers cannot tell the two apart.
    if (field.size < 0)
        return QAnyStringView(u"");
    const QUtf8StringView view(field.data, field.size);
    // The ASCII scan settles the common case without a full validation. Invalid UTF-8 is converted
    // with replacement characters and kept per column, so several such texts of one row remain
    // valid together until the next step.
    if (isAscii(field.data, field.size) || view.isValidUtf8())
        return view;
    m_converted[size_t(column)] = QString::fromUtf8(field.data, field.size);
    return m_converted[size_t(column)];
}

bool PgCopyCursor::next(DocumentRow *row)
{
    // Once the copy has ended, further calls keep returning false without touching the connection.
    if (!m_copying)
        return false;
    if (!m_headerRead && !readHeader())
        return false;
    qsizetype size = tupleSize();
    while (size < 0) {
        if (!receive())
            throw RepositoryError(QStringLiteral("resposta de COPY incompleta do servidor"));
        size = tupleSize();
    }
    // Taken only after the last receive(), which may have moved the buffer. Advancing m_pos at
    // once leaves the bytes in place, so the row's views hold until the next call.
    const char *p = m_data.constData() + m_pos;
    m_pos += size;
    // Asking for one more message after the trailer makes finish() collect the statement's result,
    // so an error reported at the very end is still thrown.
    if (bigEndian<qint16>(p) < 0) {
        // The trailer: then the copy's end.
        if (receive())
            throw RepositoryError(QStringLiteral("resposta de COPY inesperada do servidor"));
        return false;
    }
    if (bigEndian<qint16>(p) != ColumnCount)
        throw RepositoryError(QStringLiteral("resposta de COPY inesperada do servidor"));
    std::array<Field, ColumnCount> fields;
    p += 2;
    // tupleSize() has already walked these same lengths and found all the bytes present, so the
    // loop stays inside the buffer.
    for (Field &field : fields) {
        field.size = bigEndian<qint32>(p);
        field.data = p + 4;
        p += 4 + qMax(0, field.size);
    }

    row->inscricao = text(fields[Inscricao], Inscricao);
    const Field &numero = fields[Numero];
    row->serie = text(fields[Serie], Serie);
    // A bigint is always eight bytes, so this refuses a null too. Number and series are set before
    // the remaining fields because the messages below quote them.
    if (numero.size != 8)
        throw RepositoryError(QStringLiteral("número de documento fiscal inválido: \"\""));
    row->numero = bigEndian<qint64>(numero.data);

    const Field &emissao = fields[Emissao];
    const qint32 days = emissao.size == 4 ? bigEndian<qint32>(emissao.data) : 0;
    // The infinities and a null give an invalid date, which is refused below along with years
    // outside 1 to 9999. Day 8766, for example, is 2024-01-01.
    const QDate date = emissao.size == 4 && days != std::numeric_limits<qint32>::max() &&
                               days != std::numeric_limits<qint32>::min()
                           ? QDate::fromJulianDay(kPostgresEpoch + days)
                           : QDate();
    if (!date.isValid() || date.year() < 1 || date.year() > 9999)
        throw RepositoryError(
            QStringLiteral("data de emissão \"%1\" inválida no documento fiscal %2 série %3")
                .arg(emissao.size == 4 ? dateText(days) : QString())
                .arg(row->numero)
                .arg(row->serie.toString()));
    row->year = date.year();
    row->month = date.month();
    row->day = date.day();
    row->participante = text(fields[Participante], Participante);

    // A null value is refused like one that does not fit in cents, with an empty text in the
    // message. The other refusals quote the value through numericText(), which can also print what
    // numericCents() rejects.
    const auto cents = [&](Column column, const char *name) {
        const Field &field = fields[size_t(column)];
        const std::optional<qint64> value =
            field.size < 0 ? std::nullopt : numericCents(field.data, field.size);
        if (!value)
            throw RepositoryError(
                QStringLiteral("valor \"%1\" inválido em %2 do documento fiscal %3 série %4")
                    .arg(field.size < 0 ? QString() : numericText(field.data, field.size),
                         QLatin1String(name))
                    .arg(row->numero)
                    .arg(row->serie.toString()));
        return *value;
    };
    row->valorTotal = cents(Total, "VLTOTAL");
    row->valorBase = cents(Base, "VLBASE");
    row->valorImposto = cents(Imposto, "VLIMPOSTO");
    return true;
}
