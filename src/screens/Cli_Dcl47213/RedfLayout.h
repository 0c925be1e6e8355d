#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class TADOIBQuery;

// The screen's own declarations, for the tests and benchmarks that exercise its queries and messages
// without opening the screen.
namespace RedfLayout {

// qryImposto, qryEmpresa, qryInscrEstad, qryInscrMunicip, in the order the screen declares them.
QStringList queryNames();

// Declares the named query on query as the screen declares it (name, SQL lines, parameters, fields);
// false for a name the screen does not declare.
bool declareQuery(TADOIBQuery &query, const QString &name);

// The same on a new query of no connection; nullptr for a name the screen does not declare.
std::unique_ptr<TADOIBQuery> makeQuery(const QString &name);

// The message table, "KEY|text" per entry.
QStringList messages();

} // namespace RedfLayout
