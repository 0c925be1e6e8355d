#pragma once

#include "DocumentCursor.h"
#include "DocumentRange.h"
#include "RegisterParameters.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

// The reads a register needs from the company database. Every method throws RepositoryError when the
// database fails; "not found" is an empty optional or false.
class RegisterRepository
{
public:
    explicit RegisterRepository(const QSqlDatabase &database);

    std::optional<QString> companyName(const QString &empresa);
    // The tax's collecting-body code (IDORGARRECAD), empty when the column is.
    std::optional<QString> collectingBody(const QString &imposto);
    std::optional<RegisterParameters> parameters(const QString &empresa);
    bool hasStateRegistration(const QString &empresa, const QString &inscricao);
    bool hasMunicipalRegistration(const QString &empresa, const QString &inscricao);

    // The range's documents, ordered by date, number and series: a forward-only read in that order, which
    // the index on (CDEMPRESA, DTEMISSAO, NRDOCUMENTO, CDSERIE) serves without sorting.
    std::unique_ptr<DocumentCursor> documents(const DocumentRange &range);
    // The SQL and values of documents(range) on SQLite's own cursor (sqlite) or through Qt's driver.
    static QString documentQuery(const DocumentRange &range, bool sqlite, QVariantList *values);
    // The same documents as PostgreSQL's COPY sends them to PgCopyCursor: each column in the type it reads.
    static QString copyQuery(const DocumentRange &range, QVariantList *values);
    // The lowest and highest document number of the company on that day; none when it has none there.
    std::optional<std::pair<qint64, qint64>> numberRange(const QString &empresa, const QDate &day);
    // A read transaction around the reads of one generation, so they see the same rows.
    bool beginSnapshot();
    void endSnapshot();
    // On PostgreSQL, the id of the snapshot begun by beginSnapshot(), for other connections to read the
    // same rows in theirs; empty elsewhere or when the server cannot share it (then a new snapshot is
    // begun in its place).
    QString exportSnapshot();
    // On PostgreSQL, how many more connections the server would accept now; none elsewhere.
    std::optional<int> freeConnections();

private:
    QSqlQuery run(const QString &sql, const QVariantList &values);
    static QString documentFilter(const DocumentRange &range, QVariantList *values);

    QSqlDatabase m_database;
};
