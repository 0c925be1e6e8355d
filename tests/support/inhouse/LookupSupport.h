#pragma once

// The lookup tests' company database (a real SQLite file); the screen's queries come from its layout
// (RedfLayout::declareQuery).

#include "TADOIBQuery.h"
#include "TdtmDBGeral.h"
#include "TestDatabase.h"

#include <QMap>
#include <QTemporaryDir>

#include <memory>

namespace LookupSupport {

// Opens the shared data module on a fresh SQLite file: the schema plus the named fixture files of
// tests/widgets. Returns the error, empty on success.
inline QString openDatabase(QTemporaryDir &dir, std::unique_ptr<TdtmDBGeral> &dtm,
                            const QStringList &fixtures)
{
    const QString path = dir.filePath(QStringLiteral("empresa.db"));
    QStringList files{TestDatabase::projectFile(QStringLiteral("db/schema.sql"))};
    for (const QString &fixture : fixtures)
        files << TestDatabase::projectFile(QStringLiteral("tests/support/inhouse/") + fixture);
    QString error = TestDatabase::buildSqlite(path, files);
    if (!error.isEmpty())
        return error;
    dtm = std::make_unique<TdtmDBGeral>();
    TDatabaseSettings settings;
    settings.name = path;
    try {
        dtm->open(settings);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// Closes the query, sets the given parameters as text and clears the others, and opens it.
inline void reopen(TADOIBQuery &query, const QMap<QString, QString> &values)
{
    query.Close();
    QStringList names;
    for (const TParam &param : query.Params())
        names << param.Name();
    for (const QString &name : names) {
        if (values.contains(name))
            query.ParamByName(name).SetAsString(values.value(name));
        else
            query.ParamByName(name).Clear();
    }
    query.Open();
}

} // namespace LookupSupport
