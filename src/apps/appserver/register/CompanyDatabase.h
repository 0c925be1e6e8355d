#pragma once

#include "DatabaseSettings.h"

#include <QString>
#include <QStringList>

#include <optional>

// The company database as the server opens it at start, in its check and for user add: a read-only
// connection of its own that reads the company codes and is closed again.
namespace CompanyDatabase {

// The codes of table EMPRESA; nullopt with error (Portuguese, naming the database and the key that
// names it) when the database does not exist, cannot be opened or is not a company database.
std::optional<QStringList> companies(const DatabaseSettings &settings, QString &error);

// "/path/empresa.db" or "redf em host:port", as the messages name the database.
QString describe(const DatabaseSettings &settings);

} // namespace CompanyDatabase
