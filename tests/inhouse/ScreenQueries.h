#pragma once

#include <QString>

#include <memory>

class QObject;
class TADOIBQuery;

// The four queries of the REDF screen, declared as the screen's layout declares them: SQL lines (blanks
// exact), parameters in order, fields.
namespace ScreenQueries {

std::unique_ptr<TADOIBQuery>
make(const QString &name); // qryImposto, qryEmpresa, qryInscrEstad, qryInscrMunicip

// The SQL text each query must run, written out in full.
QString expectedSql(const QString &name);

} // namespace ScreenQueries
