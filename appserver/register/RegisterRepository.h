#pragma once

#include "DocumentCursor.h"
#include "RegisterParameters.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>

#include <optional>

// The reads a register needs from the company database. Every method throws RepositoryError when the
// database fails; "not found" is an empty optional or false.
class RegisterRepository
{
public:
    explicit RegisterRepository(QSqlDatabase database);

    std::optional<QString> companyName(const QString &empresa);
    // The tax's collecting-body code (IDORGARRECAD), empty when the column is.
    std::optional<QString> collectingBody(const QString &imposto);
    std::optional<RegisterParameters> parameters(const QString &empresa);
    bool hasStateRegistration(const QString &empresa, const QString &inscricao);
    bool hasMunicipalRegistration(const QString &empresa, const QString &inscricao);

    // The company's documents issued from primeiroDia to ultimoDia, of the registration when one is
    // given, ordered by date, number and series.
    DocumentCursor documents(const QString &empresa, const QString &inscricao, const QDate &primeiroDia,
                             const QDate &ultimoDia);

private:
    QSqlQuery run(const QString &sql, const QVariantList &values);

    QSqlDatabase m_database;
};
