#pragma once

#include "DocumentCursor.h"

#include <QByteArray>
#include <QString>
#include <QVariantList>

#include <array>

struct pg_conn;
struct pg_result;

// Documents streamed by PostgreSQL's COPY in its binary form on the connection Qt opened: the server
// sends each row as one message of typed fields, so texts are handed over as views of its UTF-8 and
// dates, numbers and values decoded from their wire form, with no per-row conversion by a driver.
// Errors read as Qt's driver words them, so both paths give the same answers.
// Columns: registration, date, number, series, counterpart as text, date and bigint, then the three
// values as numeric (RegisterRepository::copyQuery).
class PgCopyCursor : public DocumentCursor
{
public:
    // values replace the select's placeholders ("?") in order, as literals. Throws RepositoryError when
    // the copy cannot start.
    PgCopyCursor(pg_conn *connection, const QString &select, const QVariantList &values);
    // A copy left before its end is cancelled, and the connection is left with nothing pending.
    ~PgCopyCursor() override;
    PgCopyCursor(const PgCopyCursor &) = delete;
    PgCopyCursor &operator=(const PgCopyCursor &) = delete;

    bool next(DocumentRow *row) override;

    // The connection's handle, or nullptr when the database is not an open PostgreSQL one in UTF-8.
    static pg_conn *handleOf(const class QSqlDatabase &database);

private:
    struct Field
    {
        const char *data = nullptr;
        int size = -1; // -1: null
    };

    QByteArray inlined(const QString &select, const QVariantList &values) const;
    bool readHeader();
    qsizetype tupleSize() const;
    bool receive();
    void finish();
    void abandon();
    QAnyStringView text(const Field &field, int column);
    [[noreturn]] void fail(pg_result *result);

    pg_conn *m_connection;
    QByteArray m_data; // what the server sent and is not yet taken, from m_pos
    qsizetype m_pos = 0;
    bool m_copying = false;
    bool m_headerRead = false;
    std::array<QString, 8> m_converted; // texts that were not valid UTF-8
};
