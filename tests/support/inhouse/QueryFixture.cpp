/*
 * Fills a test database with the schema and known rows, then gives tests two ways into it: the
 * data module, opened with this database's settings, and plain SQL on the fixture's own
 * connection. load() must have run on the EngineDatabase before the rows can be read. The fixture
 * keeps only a reference to that object, which must outlive it.
 */
#include "QueryFixture.h"

#include "Exception.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

// Rows chosen to show faults: inserted out of code order, a NULL column, trailing blanks in a name, a
// registration of one company that another must not see.
const char kRows[] = R"(
INSERT INTO IMPOSTO (CDIMPOSTO, SGIMPOSTO, NMIMPOSTO, IDORGARRECAD) VALUES ('05', 'ISS', 'Imposto sobre Serviços', 'M');
INSERT INTO IMPOSTO (CDIMPOSTO, SGIMPOSTO, NMIMPOSTO, IDORGARRECAD) VALUES ('01', 'ICMS', 'Imposto sobre Circulação', 'E');
INSERT INTO IMPOSTO (CDIMPOSTO, SGIMPOSTO, NMIMPOSTO, IDORGARRECAD) VALUES ('03', 'IRPJ', 'Imposto de Renda', 'F');
INSERT INTO IMPOSTO (CDIMPOSTO, SGIMPOSTO, NMIMPOSTO, IDORGARRECAD) VALUES ('02', 'TAXA', NULL, NULL);
INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA) VALUES ('02', 'Beta Serviços S.A.');
INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA) VALUES ('01', 'Alfa Comércio Ltda  ');
INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA) VALUES ('10', 'Muitas Inscrições');
INSERT INTO INSCRESTAD (CDEMPRESA, CDINSCESTA, NRINSJURIEST) VALUES ('01', '300200100', 'J-3');
INSERT INTO INSCRESTAD (CDEMPRESA, CDINSCESTA, NRINSJURIEST) VALUES ('01', '100200300', 'J-1');
INSERT INTO INSCRESTAD (CDEMPRESA, CDINSCESTA, NRINSJURIEST) VALUES ('02', '555', NULL);
INSERT INTO INSCRMUNICIP (CDEMPRESA, CDINSCMUNI) VALUES ('01', 'M-3');
INSERT INTO INSCRMUNICIP (CDEMPRESA, CDINSCMUNI) VALUES ('01', 'M-1');
INSERT INTO INSCRMUNICIP (CDEMPRESA, CDINSCMUNI) VALUES ('01', 'M-2');
INSERT INTO INSCRMUNICIP (CDEMPRESA, CDINSCMUNI) VALUES ('02', 'M-9');
)";

// Builds one INSERT with all the bulk rows instead of one statement per row. The number is padded
// to four digits, so 7 gives 'B0007' and the last row is 'B0600'; text order is thus the same as
// number order.
QString bulkRows()
{
    QStringList values;
    for (int i = 1; i <= QueryFixture::BulkRows; ++i)
        values.append(QStringLiteral("('10', 'B%1')").arg(i, 4, 10, QLatin1Char('0')));
    return QStringLiteral("INSERT INTO INSCRMUNICIP (CDEMPRESA, CDINSCMUNI) VALUES ") + values.join(u',') +
           QStringLiteral(";\n");
}

} // namespace

QString QueryFixture::load(EngineDatabase &db)
{
    const QString error = db.create({QStringLiteral(REDF_SOURCE_DIR "/db/schema.sql")});
    // The rows need the schema's tables, so a schema error is returned without trying them. Both
    // parts run as one script, which works because kRows ends its last statement with ";".
    return error.isEmpty() ? db.runText(QString::fromUtf8(kRows) + bulkRows()) : error;
}

TDatabaseSettings QueryFixture::settings() const
{
    return m_db.settings<TDatabaseSettings>();
}

QString QueryFixture::openDataModule(TdtmDBGeral &dm) const
{
    // Turns an Exception into its message, so that a test can compare the result with an empty
    // string. Exceptions of other types pass through to the caller.
    try {
        dm.open(settings());
    } catch (const Exception &e) {
        return e.Message();
    }
    return QString();
}

// Bypasses the data module, so expected values do not depend on the code that opens through it. A
// NULL comes back as an empty string, as for the name of tax '02'.
QStringList QueryFixture::column(const QString &sql) const
{
    QStringList values;
    QSqlQuery query(m_db.database());
    // The error text becomes the single item, so a failed query is not mistaken for one without
    // rows.
    if (!query.exec(sql))
        return {QStringLiteral("fixture query failed: ") + query.lastError().text()};
    while (query.next())
        values.append(query.value(0).toString());
    return values;
}

QString QueryFixture::missingTableText() const
{
    // Only a fragment, to be searched for within the message, since the engines also put the
    // table's name in it.
    return engine() == Engine::SQLite ? QStringLiteral("no such table") : QStringLiteral("does not exist");
}
