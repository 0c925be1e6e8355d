#pragma once

#include "DocumentCursor.h"

#include <QByteArray>
#include <QString>
#include <QVariantList>

#include <array>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

// Documents straight from SQLite's own statement on the connection Qt opened: texts are handed over as
// views of SQLite's UTF-8, numbers and values as integers, so a row costs no allocation. Anything but
// the plain forms (a date that is not "YYYY-MM-DD", a value stored as text, invalid UTF-8) is read the
// way Qt's driver reads it, so both give the same row and the same errors.
// Columns: registration, date, number, series, counterpart, total, base, tax (values as stored).
class SqliteDocumentCursor : public DocumentCursor
{
public:
    // Throws RepositoryError when the statement cannot be prepared.
    SqliteDocumentCursor(sqlite3 *db, const QByteArray &sql, const QVariantList &values);
    ~SqliteDocumentCursor() override;
    SqliteDocumentCursor(const SqliteDocumentCursor &) = delete;
    SqliteDocumentCursor &operator=(const SqliteDocumentCursor &) = delete;

    bool next(DocumentRow *row) override;

    // The connection's handle, or nullptr when the database is not an open SQLite one.
    static sqlite3 *handleOf(const class QSqlDatabase &database);

private:
    QAnyStringView text(int column);
    QVariant qtValue(int column) const;
    qint64 cents(int column, qint64 numero, QAnyStringView serie, const char *name);
    [[noreturn]] void fail() const;

    sqlite3 *m_db;
    sqlite3_stmt *m_statement = nullptr;
    std::array<sqlite3_value *, 8> m_values{}; // the current row's, valid until the next step
    std::array<QString, 8> m_converted;        // texts SQLite could not hand over as valid UTF-8
};
