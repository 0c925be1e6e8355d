/*
 * Builds the test database on a named Qt SQL connection, either as a SQLite file or as a separate
 * schema on a PostgreSQL server described by environment variables. setUp comes first: it fills
 * the settings, opens the connection and sends the schema script and then the rows through run.
 * After that, openDataModule connects a data module to the same database and column queries it
 * over the fixture's connection. tearDown drops the schema and removes the connection; the
 * destructor calls it too. Most steps report an error as text and success as an empty string.
 */
#include "QueryFixture.h"

#include "Exception.h"

#include <QCoreApplication>
#include <QFile>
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

// Builds one INSERT with BulkRows registrations of company 10, numbered B0001 to B0600. The
// padding to four digits makes text order equal number order. The closing ";" and line break are
// what run needs to recognise the end of the statement.
QString bulkRows()
{
    QStringList values;
    for (int i = 1; i <= QueryFixture::BulkRows; ++i)
        values.append(QStringLiteral("('10', 'B%1')").arg(i, 4, 10, QLatin1Char('0')));
    return QStringLiteral("INSERT INTO INSCRMUNICIP (CDEMPRESA, CDINSCMUNI) VALUES ") + values.join(u',') +
           QStringLiteral(";\n");
}

QString readFile(const QString &path, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read ") + path;
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}

// The password is the first line without blanks or a carriage return at its ends. If the file
// cannot be read, the result is empty and error says why.
QString readPassword(const QString &path, QString &error)
{
    const QString text = readFile(path, error);
    return text.section(u'\n', 0, 0).trimmed();
}

} // namespace

// The connection name depends on the engine alone, for example query-fixture-0 for SQLite, so two
// fixtures for the same engine must not be set up at the same time in one process.
QueryFixture::QueryFixture(Engine engine)
    : m_engine(engine), m_connection(QStringLiteral("query-fixture-%1").arg(int(engine)))
{
}

QueryFixture::~QueryFixture()
{
    tearDown();
}

QString QueryFixture::engineName() const
{
    return m_engine == Engine::SQLite ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL");
}

// Executes a script statement by statement. A statement ends only where a line ends with ";", so
// two on one line would be sent together, and a comment after the ";" would hide the end. It stops
// at the first error and returns it with the statement; what ran before stays in effect.
QString QueryFixture::run(const QString &script) const
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QString statement;
    for (const QString &line : script.split(u'\n')) {
        if (line.trimmed().startsWith(QLatin1String("--")))
            continue;
        // The line is added untrimmed, since trimming is only for the tests around it and blanks
        // inside a literal have to reach the database.
        statement += line + u'\n';
        if (line.trimmed().endsWith(u';')) {
            QSqlQuery query(db);
            if (!query.exec(statement))
                return query.lastError().text() + QStringLiteral(" in: ") + statement;
            statement.clear();
        }
    }
    return QString();
}

// When unavailable is true, the engine is not configured and the returned text says so; callers
// should look at the flag before treating the text as a failure. The schema file is read first, so
// its absence is an error on either engine.
QString QueryFixture::setUp(bool &unavailable)
{
    unavailable = false;
    QString error;
    const QString schema = readFile(QStringLiteral(REDF_SOURCE_DIR "/db/schema.sql"), error);
    if (!error.isEmpty())
        return error;

    if (m_engine == Engine::SQLite) {
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        m_settings.driver = QStringLiteral("QSQLITE");
        m_settings.name = m_dir.filePath(QStringLiteral("empresa.db"));
        // The handle lives only in this block, so it is gone by the time tearDown removes the
        // connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(m_settings.name);
        if (!db.open())
            return db.lastError().text();
    } else {
        if (qEnvironmentVariableIsEmpty("REDF_PG_HOST")) {
            unavailable = true;
            return QStringLiteral("REDF_PG_HOST is not set");
        }
        error = buildPostgreSql();
        if (!error.isEmpty())
            return error;
    }
    // The tables must exist before the rows. On PostgreSQL the search path is already set here, so
    // the unqualified names in both scripts land in the fixture's own schema.
    error = run(schema);
    if (error.isEmpty())
        error = run(QString::fromUtf8(kRows) + bulkRows());
    return error;
}

QString QueryFixture::buildPostgreSql()
{
    QString error;
    m_settings.driver = QStringLiteral("QPSQL");
    m_settings.host = qEnvironmentVariable("REDF_PG_HOST");
    m_settings.port = qEnvironmentVariableIntValue("REDF_PG_PORT");
    m_settings.user = qEnvironmentVariable("REDF_PG_USER");
    m_settings.name = qEnvironmentVariable("REDF_PG_DB");
    m_settings.password = readPassword(qEnvironmentVariable("REDF_PG_PASSWORDFILE"), error);
    if (!error.isEmpty())
        return error;

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connection);
    db.setHostName(m_settings.host);
    db.setPort(m_settings.port);
    db.setUserName(m_settings.user);
    db.setPassword(m_settings.password);
    db.setDatabaseName(m_settings.name);
    if (!db.open())
        return db.lastError().text();
    // A schema per run, so tests on the shared cluster never see each other's rows.
    m_schema = QStringLiteral("tst_query_%1").arg(QCoreApplication::applicationPid());
    // Process 4711 would get tst_query_4711. The first DROP clears what an earlier process with
    // the same id may have left, and the raised message level silences the notice when there is
    // nothing to drop. Each statement has its own line, as run requires.
    return run(QStringLiteral("SET client_min_messages TO WARNING;\nDROP SCHEMA IF EXISTS %1 CASCADE;\n"
                              "CREATE SCHEMA %1;\nSET search_path TO %1;\n")
                   .arg(m_schema));
}

// Can be called repeatedly: without a registered connection it returns at once. The schema is
// dropped first because that needs the connection still open.
void QueryFixture::tearDown()
{
    if (!QSqlDatabase::contains(m_connection))
        return;
    if (!m_schema.isEmpty()) {
        run(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE;\n").arg(m_schema));
        m_schema.clear();
    }
    // The temporary handle ends with this statement; removeDatabase warns if a handle to the
    // connection is still alive.
    QSqlDatabase::database(m_connection, false).close();
    QSqlDatabase::removeDatabase(m_connection);
}

TDatabaseSettings QueryFixture::settings() const
{
    return m_settings;
}

QString QueryFixture::openDataModule(TdtmDBGeral &dm) const
{
    try {
        dm.open(m_settings);
    } catch (const Exception &e) {
        return e.Message();
    }
    if (!m_schema.isEmpty()) {
        // A search path belongs to one session, so the one set in buildPostgreSql does not reach
        // the data module's connection and has to be set again here.
        QSqlQuery query(dm.database());
        if (!query.exec(QStringLiteral("SET search_path TO ") + m_schema))
            return query.lastError().text();
    }
    return QString();
}

QStringList QueryFixture::column(const QString &sql) const
{
    QStringList values;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    // The error comes back as a list item, so a comparison with the expected rows fails and shows
    // the cause. A NULL value reads as an empty string.
    if (!query.exec(sql))
        return {QStringLiteral("fixture query failed: ") + query.lastError().text()};
    while (query.next())
        values.append(query.value(0).toString());
    return values;
}

QString QueryFixture::missingTableText() const
{
    return m_engine == Engine::SQLite ? QStringLiteral("no such table") : QStringLiteral("does not exist");
}
