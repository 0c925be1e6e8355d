/*
 * Prepares a throwaway SQLite database and fills bare TADOIBQuery objects with SQL, parameters and
 * field descriptions for four lookups. A test first calls openDatabase, then one of the declare
 * functions on its query, then reopen with the parameter values to fetch rows. The lookups share
 * one filter pattern: a code parameter selects one row's code, while a companion parameter holding
 * 'T' lifts that restriction.
 */
#pragma once

// The lookup tests' company database (a real SQLite file) and the screen's queries as its layout
// declares them.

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
    // The database lives inside dir, and QTemporaryDir removes its directory on destruction, so
    // dir must outlive dtm.
    const QString path = dir.filePath(QStringLiteral("empresa.db"));
    QStringList files{TestDatabase::projectFile(QStringLiteral("db/schema.sql"))};
    for (const QString &fixture : fixtures)
        files << TestDatabase::projectFile(QStringLiteral("tests/widgets/") + fixture);
    // A failed build returns before dtm is touched, so the caller's pointer keeps its earlier
    // value.
    const QString error = TestDatabase::buildSqlite(path, files);
    if (!error.isEmpty())
        return error;
    // From here dtm is set even when open throws, so callers must judge success by the returned
    // string, not by the pointer.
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

inline TADOIBStringField *field(TADOIBQuery &query, const QString &column, const QString &label, int size,
                                bool visible = true)
{
    // The field's name joins the query's object name and the column, such as qryImpostoCDIMPOSTO,
    // so the object name must be set before fields are added.
    TADOIBStringField *f = query.AddField(query.objectName() + column, column);
    f->DisplayLabel = label;
    f->Size = size;
    f->Visible = visible;
    return f;
}

inline void declare(TADOIBQuery &query, const QString &name, const QStringList &sql,
                    const QStringList &params)
{
    // The name goes in first because field() builds its names from it.
    query.setObjectName(name);
    query.SQL = sql;
    for (const QString &param : params)
        query.AddParam(param);
}

// With P_TIMPOSTO = 'T' the OR holds for each row and the whole table comes back. Otherwise only
// the row whose code equals P_IMPOSTO does, and if both are NULL neither comparison is true and
// the result is empty.
inline void declareImposto(TADOIBQuery &query)
{
    declare(query, QStringLiteral("qryImposto"),
            {QStringLiteral("SELECT CDIMPOSTO, SGIMPOSTO, NMIMPOSTO, IDORGARRECAD"),
             QStringLiteral("FROM IMPOSTO"),
             QStringLiteral("WHERE (CDIMPOSTO = :P_IMPOSTO OR :P_TIMPOSTO = 'T')"),
             QStringLiteral("ORDER BY CDIMPOSTO"), QStringLiteral(" ")},
            {QStringLiteral("P_IMPOSTO"), QStringLiteral("P_TIMPOSTO")});
    field(query, QStringLiteral("CDIMPOSTO"), QStringLiteral("Código"), 2);
    field(query, QStringLiteral("SGIMPOSTO"), QStringLiteral("Sigla"), 10);
    field(query, QStringLiteral("NMIMPOSTO"), QStringLiteral("Nome"), 30);
    field(query, QStringLiteral("IDORGARRECAD"), QString(), 1, false);
}

inline void declareEmpresa(TADOIBQuery &query)
{
    declare(query, QStringLiteral("qryEmpresa"),
            {QStringLiteral("SELECT CDEMPRESA, NMEMPRESA"), QStringLiteral("FROM EMPRESA"),
             QStringLiteral("WHERE (CDEMPRESA = :P_EMPRESA OR :P_TEMPRESA = 'T')"),
             QStringLiteral("ORDER BY CDEMPRESA")},
            {QStringLiteral("P_EMPRESA"), QStringLiteral("P_TEMPRESA")});
    field(query, QStringLiteral("CDEMPRESA"), QStringLiteral("Código"), 2);
    field(query, QStringLiteral("NMEMPRESA"), QStringLiteral("Nome"), 40);
}

// The company test stands outside the parentheses, so P_TINSCESTA = 'T' widens the result only to
// that company's registrations. A NULL P_EMPRESA gives no rows whatever the flag says.
inline void declareInscrEstad(TADOIBQuery &query)
{
    declare(query, QStringLiteral("qryInscrEstad"),
            {QStringLiteral("SELECT CDEMPRESA, CDINSCESTA, NRINSJURIEST"), QStringLiteral("FROM INSCRESTAD"),
             QStringLiteral("WHERE CDEMPRESA   = :P_EMPRESA AND"),
             QStringLiteral("      (CDINSCESTA = :P_INSCESTA OR :P_TINSCESTA = 'T')"),
             QStringLiteral("ORDER BY CDINSCESTA"), QStringLiteral(" ")},
            {QStringLiteral("P_EMPRESA"), QStringLiteral("P_INSCESTA"), QStringLiteral("P_TINSCESTA")});
    field(query, QStringLiteral("CDEMPRESA"), QString(), 2, false);
    field(query, QStringLiteral("CDINSCESTA"), QStringLiteral("Código"), 16);
    field(query, QStringLiteral("NRINSJURIEST"), QString(), TADOIBStringField::DefaultSize, false);
}

// The SQL has no ORDER BY, so tests must not rely on row order here.
inline void declareInscrMunicip(TADOIBQuery &query)
{
    declare(query, QStringLiteral("qryInscrMunicip"),
            {QStringLiteral("SELECT CDINSCMUNI"), QStringLiteral("FROM INSCRMUNICIP"),
             QStringLiteral("WHERE (CDEMPRESA      = :P_EMPRESA) AND"),
             QStringLiteral("      (CDINSCMUNI = :P_INSCMUNI OR :P_TINSCMUNI = 'T')"), QString()},
            {QStringLiteral("P_EMPRESA"), QStringLiteral("P_INSCMUNI"), QStringLiteral("P_TINSCMUNI")});
    field(query, QStringLiteral("CDINSCMUNI"), QString(), 16);
}

// Closes the query, sets the given parameters as text and clears the others, and opens it.
inline void reopen(TADOIBQuery &query, const QMap<QString, QString> &values)
{
    query.Close();
    QStringList names;
    for (const TParam &param : query.Params())
        names << param.Name();
    // The loop walks the query's own parameters, so a key in values that matches none of them is
    // ignored. Clearing the rest keeps values from an earlier call from leaking into this one.
    for (const QString &name : names) {
        if (values.contains(name))
            query.ParamByName(name).SetAsString(values.value(name));
        else
            query.ParamByName(name).Clear();
    }
    query.Open();
}

} // namespace LookupSupport
