#pragma once

#include "DocumentCursor.h"
#include "RegisterParameters.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>

#include <memory>
#include <optional>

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

    // The company's documents issued from primeiroDia to ultimoDia, of the registration when one is
    // given, ordered by date, number and series.
    // A forward-only read in that order, which the index on (CDEMPRESA, DTEMISSAO, NRDOCUMENTO, CDSERIE)
    // serves without sorting.
    std::unique_ptr<DocumentCursor> documents(const QString &empresa, const QString &inscricao,
                                              const QDate &primeiroDia, const QDate &ultimoDia);
    // How many documents documents() gives for the same arguments.
    qint64 documentCount(const QString &empresa, const QString &inscricao, const QDate &primeiroDia,
                         const QDate &ultimoDia);
    // A read transaction around the count and the documents, so both see the same rows.
    bool beginSnapshot();
    void endSnapshot();

private:
    QSqlQuery run(const QString &sql, const QVariantList &values);
    QString documentFilter(const QString &empresa, const QString &inscricao, const QDate &primeiroDia,
                           const QDate &ultimoDia, QVariantList *values) const;

    QSqlDatabase m_database;
};
