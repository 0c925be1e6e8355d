/*
 * Builds the screen's queries in code and, separately, the text each one must send, so a test can
 * compare the two. make() picks a declaration by name and passes it through declare(), which sets
 * the SQL lines and parameters and then adds the fields one at a time. expectedSql() repeats the
 * statements by hand instead of deriving them from make(); a change to one must be made in the
 * other. Blanks and closing empty lines count as part of the text.
 */
#include "ScreenQueries.h"

#include "TADOIBQuery.h"

namespace {

// One field of a query as plain data. The pointers are not owned; the string literals used here
// live as long as the program.
struct FieldDecl
{
    const char *member;
    const char *column;
    // Read as UTF-8, because labels such as "Código" have accents; member and column are plain
    // ASCII and read as Latin-1.
    const char *label;
    // 0 means the size is not set and the field keeps the one it was created with, as for
    // NRINSJURIEST.
    int size;
    bool required;
    bool visible;
};

void addField(TADOIBQuery &query, const FieldDecl &decl)
{
    TADOIBStringField *field =
        query.AddField(QString::fromLatin1(decl.member), QString::fromLatin1(decl.column));
    field->DisplayLabel = QString::fromUtf8(decl.label);
    if (decl.size > 0)
        field->Size = decl.size;
    field->Required = decl.required;
    field->Visible = decl.visible;
}

// Parameters are added in the order of the list and all as strings, so codes such as '05' keep
// their leading zero.
void declare(TADOIBQuery &query, const QStringList &sql, const QStringList &params,
             std::initializer_list<FieldDecl> fields)
{
    query.SQL = sql;
    for (const QString &param : params)
        query.AddParam(param, TFieldType::ftString, TParamType::ptUnknown);
    for (const FieldDecl &field : fields)
        addField(query, field);
}

} // namespace

namespace ScreenQueries {

// The name is both the key that selects the declaration and the object name of the result. The
// caller owns the query and must check for null, which is the answer to an unknown name.
std::unique_ptr<TADOIBQuery> make(const QString &name)
{
    auto query = std::make_unique<TADOIBQuery>();
    query->setObjectName(name);
    if (name == QLatin1String("qryImposto")) {
        // The second parameter is a switch. With P_TIMPOSTO = 'T' the condition holds for every
        // row, and QueryFixture's taxes come back as 01, 02, 03, 05; with another value and
        // P_IMPOSTO = '03' only IRPJ does. The last SQL line is a single blank, which
        // expectedSql() shows as the closing "\n ".
        declare(*query,
                {QStringLiteral("SELECT CDIMPOSTO, SGIMPOSTO, NMIMPOSTO, IDORGARRECAD"),
                 QStringLiteral("FROM IMPOSTO"),
                 QStringLiteral("WHERE (CDIMPOSTO = :P_IMPOSTO OR :P_TIMPOSTO = 'T')"),
                 QStringLiteral("ORDER BY CDIMPOSTO"), QStringLiteral(" ")},
                {QStringLiteral("P_IMPOSTO"), QStringLiteral("P_TIMPOSTO")},
                {{"qryImpostoCDIMPOSTO", "CDIMPOSTO", "Código", 2, true, true},
                 {"qryImpostoSGIMPOSTO", "SGIMPOSTO", "Sigla", 10, false, true},
                 {"qryImpostoNMIMPOSTO", "NMIMPOSTO", "Nome", 30, false, true},
                 {"qryImpostoIDORGARRECAD", "IDORGARRECAD", "", 1, false, false}});
    } else if (name == QLatin1String("qryEmpresa")) {
        declare(*query,
                {QStringLiteral("SELECT CDEMPRESA, NMEMPRESA"), QStringLiteral("FROM EMPRESA"),
                 QStringLiteral("WHERE (CDEMPRESA = :P_EMPRESA OR :P_TEMPRESA = 'T')"),
                 QStringLiteral("ORDER BY CDEMPRESA")},
                {QStringLiteral("P_EMPRESA"), QStringLiteral("P_TEMPRESA")},
                {{"qryEmpresaCDEMPRESA", "CDEMPRESA", "Código", 2, true, true},
                 {"qryEmpresaNMEMPRESA", "NMEMPRESA", "Nome", 40, false, true}});
    } else if (name == QLatin1String("qryInscrEstad")) {
        // The company condition stands outside the parentheses, so the 'T' switch widens the
        // result to all registrations of one company and never to those of another.
        declare(*query,
                {QStringLiteral("SELECT CDEMPRESA, CDINSCESTA, NRINSJURIEST"),
                 QStringLiteral("FROM INSCRESTAD"), QStringLiteral("WHERE CDEMPRESA   = :P_EMPRESA AND"),
                 QStringLiteral("      (CDINSCESTA = :P_INSCESTA OR :P_TINSCESTA = 'T')"),
                 QStringLiteral("ORDER BY CDINSCESTA"), QStringLiteral(" ")},
                {QStringLiteral("P_EMPRESA"), QStringLiteral("P_INSCESTA"), QStringLiteral("P_TINSCESTA")},
                {{"qryInscrEstadCDEMPRESA", "CDEMPRESA", "", 2, true, false},
                 {"qryInscrEstadCDINSCESTA", "CDINSCESTA", "Código", 16, true, true},
                 {"qryInscrEstadNRINSJURIEST", "NRINSJURIEST", "", 0, false, false}});
    } else if (name == QLatin1String("qryInscrMunicip")) {
        // There is no ORDER BY, so the engine is free to choose the row order and a test must not
        // rely on it. The default-constructed last line accounts for the newline that ends the
        // expected text.
        declare(*query,
                {QStringLiteral("SELECT CDINSCMUNI"), QStringLiteral("FROM INSCRMUNICIP"),
                 QStringLiteral("WHERE (CDEMPRESA      = :P_EMPRESA) AND"),
                 QStringLiteral("      (CDINSCMUNI = :P_INSCMUNI OR :P_TINSCMUNI = 'T')"), QString()},
                {QStringLiteral("P_EMPRESA"), QStringLiteral("P_INSCMUNI"), QStringLiteral("P_TINSCMUNI")},
                {{"qryInscrMunicipCDINSCMUNI", "CDINSCMUNI", "", 16, true, true}});
    } else {
        return nullptr;
    }
    return query;
}

// Lines are joined by "\n" with none added after the last, so only a blank or empty closing line
// leaves a newline near the end. An unknown name gives a null string, where make() gives a null
// pointer.
QString expectedSql(const QString &name)
{
    if (name == QLatin1String("qryImposto"))
        return QStringLiteral("SELECT CDIMPOSTO, SGIMPOSTO, NMIMPOSTO, IDORGARRECAD\nFROM IMPOSTO\n"
                              "WHERE (CDIMPOSTO = :P_IMPOSTO OR :P_TIMPOSTO = 'T')\nORDER BY CDIMPOSTO\n ");
    if (name == QLatin1String("qryEmpresa"))
        return QStringLiteral("SELECT CDEMPRESA, NMEMPRESA\nFROM EMPRESA\n"
                              "WHERE (CDEMPRESA = :P_EMPRESA OR :P_TEMPRESA = 'T')\nORDER BY CDEMPRESA");
    if (name == QLatin1String("qryInscrEstad"))
        return QStringLiteral(
            "SELECT CDEMPRESA, CDINSCESTA, NRINSJURIEST\nFROM INSCRESTAD\n"
            "WHERE CDEMPRESA   = :P_EMPRESA AND\n"
            "      (CDINSCESTA = :P_INSCESTA OR :P_TINSCESTA = 'T')\nORDER BY CDINSCESTA\n ");
    if (name == QLatin1String("qryInscrMunicip"))
        return QStringLiteral(
            "SELECT CDINSCMUNI\nFROM INSCRMUNICIP\nWHERE (CDEMPRESA      = :P_EMPRESA) AND\n"
            "      (CDINSCMUNI = :P_INSCMUNI OR :P_TINSCMUNI = 'T')\n");
    return QString();
}

} // namespace ScreenQueries
