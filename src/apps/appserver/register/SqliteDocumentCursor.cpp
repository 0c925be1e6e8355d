/*
 * Steps a SQLite statement directly and turns each row into a DocumentRow, avoiding Qt's
 * conversions where the stored form is plain. next() steps, collects the row's value pointers in
 * m_values, then text() and cents() read from them; qtValue() is the slower path for other storage
 * forms. Texts handed out point into SQLite's memory or into m_converted, so they last only until
 * the next step or the cursor's end. The connection must stay open longer than the cursor.
 */
#include "SqliteDocumentCursor.h"

#include "DecimalCents.h"
#include "RepositoryError.h"

#include <QDate>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <cmath>
#include <cstring>

namespace {

// Positions in the statement's result, used as indexes into m_values; the SELECT must list its
// columns in this order.
enum Column { Inscricao, Emissao, Numero, Serie, Participante, Total, Base, Imposto };

// Values of up to 13 whole digits are exact in cents (a NUMERIC(15,2)).
constexpr qint64 kLargestWhole = 9999999999999LL;

// Eight bytes a step: most texts of a document are short and plain.
bool isAscii(const unsigned char *p, int size)
{
    // ORs all bytes together and tests the top bits once: 11 bytes take one word and three single
    // bytes. An empty text counts as ASCII.
    quint64 bits = 0;
    int i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, p + i, sizeof word);
        bits |= word;
    }
    for (; i < size; ++i)
        bits |= p[i];
    return (bits & 0x8080808080808080ULL) == 0;
}

// Strict check: refuses cut sequences, surrogates, values above 0x10FFFF and overlong forms. E2 82
// AC gives 0x20AC and passes; E0 80 AF gives 0x2F, below the three-byte minimum of 0x800, and
// fails.
bool isValidUtf8(const unsigned char *p, int size)
{
    const unsigned char *end = p + size;
    while (p < end) {
        const unsigned char c = *p++;
        if (c < 0x80)
            continue;
        int more = 0;
        char32_t min = 0;
        char32_t value = 0;
        if (c >= 0xC2 && c < 0xE0) {
            more = 1;
            min = 0x80;
            value = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2;
            min = 0x800;
            value = c & 0x0F;
        } else if (c >= 0xF0 && c < 0xF5) {
            more = 3;
            min = 0x10000;
            value = c & 0x07;
        } else {
            return false;
        }
        if (end - p < more)
            return false;
        for (int i = 0; i < more; ++i, ++p) {
            if ((*p & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (*p & 0x3F);
        }
        if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
    }
    return true;
}

// Holds the mutex for a scope, so it is also left when a bad value throws halfway through a row.
// SQLite ignores a null mutex in both calls.
class MutexLock
{
public:
    explicit MutexLock(sqlite3_mutex *mutex) : m_mutex(mutex) { sqlite3_mutex_enter(m_mutex); }
    ~MutexLock() { sqlite3_mutex_leave(m_mutex); }
    MutexLock(const MutexLock &) = delete;
    MutexLock &operator=(const MutexLock &) = delete;

private:
    sqlite3_mutex *m_mutex;
};

// Reads exactly count digits, or gives -1 at the first other character. The caller must have
// checked that the text is long enough.
int digitsAt(const unsigned char *p, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return -1;
        value = value * 10 + (p[i] - '0');
    }
    return value;
}

} // namespace

sqlite3 *SqliteDocumentCursor::handleOf(const QSqlDatabase &database)
{
    if (!database.isOpen() || !database.driver())
        return nullptr;
    const QVariant handle = database.driver()->handle();
    // The type name is checked before the cast below, since another driver's handle would be read
    // as the wrong pointer. The variant holds the pointer itself, hence the extra indirection.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

// Binds every value as text, whatever its QVariant type, to the placeholders in order. SQLite
// numbers them from 1, and SQLITE_TRANSIENT makes it copy each text, which is destroyed at the end
// of its iteration.
SqliteDocumentCursor::SqliteDocumentCursor(sqlite3 *db, const QByteArray &sql, const QVariantList &values)
    : m_db(db)
{
    if (sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &m_statement, nullptr) != SQLITE_OK)
        fail();
    for (int i = 0; i < values.size(); ++i) {
        const QByteArray text = values.at(i).toString().toUtf8();
        if (sqlite3_bind_text(m_statement, i + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT) !=
            SQLITE_OK)
            fail();
    }
}

SqliteDocumentCursor::~SqliteDocumentCursor()
{
    sqlite3_finalize(m_statement);
}

// Must follow the failed call directly: SQLite's message describes the connection's most recent
// call.
void SqliteDocumentCursor::fail() const
{
    throw RepositoryError(QString::fromUtf8(sqlite3_errmsg(m_db)));
}

// What Qt's SQLite driver makes of a column (default precision policy).
QVariant SqliteDocumentCursor::qtValue(int column) const
{
    sqlite3_value *value = m_values[size_t(column)];
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_value_int64(value)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_value_double(value));
    case SQLITE_NULL:
        return QVariant(QMetaType::fromType<QString>());
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char *>(sqlite3_value_blob(value)), sqlite3_value_bytes(value));
    default:
        return QString(static_cast<const QChar *>(sqlite3_value_text16(value)),
                       sqlite3_value_bytes16(value) / int(sizeof(QChar)));
    }
}

// Gives a view without copying when the stored text is ASCII or valid UTF-8; NULL becomes an empty
// text. The view is broken by a later conversion of the same value to UTF-16, so qtValue() must
// not be called on that column afterwards.
QAnyStringView SqliteDocumentCursor::text(int column)
{
    sqlite3_value *value = m_values[size_t(column)];
    const int type = sqlite3_value_type(value);
    if (type == SQLITE_NULL)
        return QAnyStringView(u"");
    if (type == SQLITE_TEXT) {
        const unsigned char *p = sqlite3_value_text(value);
        const int size = sqlite3_value_bytes(value);
        // ASCII is Latin-1 too, which the register's encoding takes through a table.
        if (isAscii(p, size))
            return QLatin1StringView(reinterpret_cast<const char *>(p), size);
        if (isValidUtf8(p, size))
            return QUtf8StringView(reinterpret_cast<const char *>(p), size);
    }
    // Numbers, blobs and malformed UTF-8 need a converted string. Each column has its own slot, so
    // a later column does not overwrite a text the row still refers to.
    m_converted[size_t(column)] = qtValue(column).toString();
    return m_converted[size_t(column)];
}

// Tries exact arithmetic first and leaves the rest to DecimalCents. NULL, or a text that does not
// parse, throws with the document's number and series.
qint64 SqliteDocumentCursor::cents(int column, qint64 numero, QAnyStringView serie, const char *name)
{
    sqlite3_value *column_value = m_values[size_t(column)];
    const int type = sqlite3_value_type(column_value);
    if (type == SQLITE_INTEGER) {
        const qint64 whole = sqlite3_value_int64(column_value);
        // The bound also keeps the multiplication far from overflow; a larger integer goes on to
        // the text path.
        if (whole >= -kLargestWhole && whole <= kLargestWhole)
            return whole * 100;
    } else if (type == SQLITE_FLOAT) {
        // The nearest double to a value of at most two decimals and 15 digits is written back as that
        // value by SQLite's text (15 significant digits), so such a double gives its cents directly.
        const double value = sqlite3_value_double(column_value);
        if (std::fabs(value) < double(kLargestWhole)) {
            const qint64 cents = std::llround(value * 100);
            // Dividing back proves that rounding lost nothing: 12.34 gives 1234 and returns, while
            // 0.125 rounds to 13, which is 0.13, and goes on to the text path.
            if (double(cents) / 100 == value)
                return cents;
        }
    }
    // The value as CAST(... AS VARCHAR) gives it, which is also how SQLite turns a REAL into text.
    std::optional<qint64> value;
    QString shown;
    if (type != SQLITE_NULL && type != SQLITE_BLOB) {
        const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(column_value));
        const int size = sqlite3_value_bytes(column_value);
        // ASCII is parsed in place, and shown is filled only for the error message.
        if (isAscii(reinterpret_cast<const unsigned char *>(p), size)) {
            value = DecimalCents::parse(QByteArrayView(p, size));
            if (!value)
                shown = QString::fromLatin1(p, size).trimmed();
        } else {
            shown = QString::fromUtf8(p, size).trimmed();
            value = DecimalCents::parse(shown);
        }
    } else if (type == SQLITE_BLOB) {
        shown = qtValue(column).toString().trimmed();
        value = DecimalCents::parse(shown);
    }
    if (!value)
        throw RepositoryError(QStringLiteral("valor \"%1\" inválido em %2 do documento fiscal %3 série %4")
                                  .arg(shown, QLatin1String(name))
                                  .arg(numero)
                                  .arg(serie.toString()));
    return *value;
}

// The caller must stop at false: stepping again after SQLITE_DONE would start the query over.
bool SqliteDocumentCursor::next(DocumentRow *row)
{
    const int step = sqlite3_step(m_statement);
    if (step == SQLITE_DONE)
        return false;
    if (step != SQLITE_ROW)
        fail();
    // The row's values are read straight, under the connection's mutex (none when it was opened
    // without one), rather than through a column call per access: those are half of SQLite's time.
    const MutexLock lock(sqlite3_db_mutex(m_db));
    // The pointers belong to the current row, so they are fetched anew after every step.
    for (int column = 0; column < int(m_values.size()); ++column)
        m_values[size_t(column)] = sqlite3_column_value(m_statement, column);

    row->inscricao = text(Inscricao);
    bool ok = true;
    qint64 numero = 0;
    // An integer is taken directly; other forms go through Qt's conversion, which refuses NULL and
    // text that is not a number.
    if (sqlite3_value_type(m_values[Numero]) == SQLITE_INTEGER)
        numero = sqlite3_value_int64(m_values[Numero]);
    else
        numero = qtValue(Numero).toLongLong(&ok);
    row->serie = text(Serie);
    if (!ok)
        throw RepositoryError(
            QStringLiteral("número de documento fiscal inválido: \"%1\"").arg(qtValue(Numero).toString()));
    row->numero = numero;

    // -1 marks a part not read, so any unusual form falls through to Qt's parsing below.
    int year = -1, month = -1, day = -1;
    if (sqlite3_value_type(m_values[Emissao]) == SQLITE_TEXT) {
        const unsigned char *p = sqlite3_value_text(m_values[Emissao]);
        // The length test comes before the indexing. In "2024-03-15" the dashes are at 4 and 7,
        // and the parts at 0, 5 and 8 give 2024, 3 and 15.
        if (p && sqlite3_value_bytes(m_values[Emissao]) == 10 && p[4] == '-' && p[7] == '-') {
            year = digitsAt(p, 4);
            month = digitsAt(p + 5, 2);
            day = digitsAt(p + 8, 2);
        }
    }
    // Digits alone do not make a date: 2023-02-30 reads cleanly but is refused by QDate::isValid.
    if (year < 0 || month < 0 || day < 0 || !QDate::isValid(year, month, day)) {
        // The stored text is not the plain form: read it as Qt's driver would.
        const QDate date = qtValue(Emissao).toDate();
        if (!date.isValid())
            throw RepositoryError(
                QStringLiteral("data de emissão \"%1\" inválida no documento fiscal %2 série %3")
                    .arg(qtValue(Emissao).toString())
                    .arg(numero)
                    .arg(row->serie.toString()));
        year = date.year();
        month = date.month();
        day = date.day();
    }
    row->year = year;
    row->month = month;
    row->day = day;
    row->participante = text(Participante);
    // The values come last because their errors name the number and series read above.
    row->valorTotal = cents(Total, numero, row->serie, "VLTOTAL");
    row->valorBase = cents(Base, numero, row->serie, "VLBASE");
    row->valorImposto = cents(Imposto, numero, row->serie, "VLIMPOSTO");
    return true;
}
