// The documents read through PostgreSQL's COPY against the same read through Qt's driver, on the run's
// cluster: the same failures in the same words, a copy left early that leaves its connection usable,
// and the parts' readers reading in the snapshot of the generation that began them.
#include "DocumentRange.h"
#include "EngineDatabase.h"
#include "PgCluster.h"
#include "PgCopyCursor.h"
#include "ReaderConnection.h"
#include "RegisterRepository.h"
#include "RegistroService.h"
#include "RepositoryError.h"
#include "SqlDocumentCursor.h"
#include "TestDatabase.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <memory>

namespace {

// The counts the tests expect rest on this data: four documents whose numbers and dates rise
// together, so number 3 is the third one read. The registration 'A' is text that no integer cast
// accepts.
const char kDocuments[] = R"SQL(
INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA) VALUES ('20', 'Cópia Ltda');
INSERT INTO DOCFISCAL (CDEMPRESA, CDSERIE, NRDOCUMENTO, CDINSCRICAO, DTEMISSAO, NRCNPJCPF, VLTOTAL, VLBASE, VLIMPOSTO) VALUES
('20', '1', 1, 'A', '2028-01-02', NULL, 1, 1, 0.18),
('20', '1', 2, 'A', '2028-01-03', NULL, 2, 2, 0.36),
('20', '1', 3, 'A', '2028-01-04', NULL, 3, 3, 0.54),
('20', '1', 4, 'A', '2028-01-05', NULL, 4, 4, 0.72);
)SQL";

// The month takes in all four documents and also number 5, dated 2028-01-06, which a test commits
// later.
DocumentRange january()
{
    return DocumentRange{QStringLiteral("20"), QString(),    QDate(2028, 1, 1),
                         QDate(2028, 1, 31),   std::nullopt, std::nullopt};
}

// The query with one more condition before its ORDER BY.
QString withCondition(const QString &query, const QString &condition)
{
    // The condition lands before the first " ORDER BY" and starts with AND, so the query must
    // already have a WHERE: "TRUE" gives "... AND TRUE ORDER BY ...".
    QString sql = query;
    sql.insert(sql.indexOf(QStringLiteral(" ORDER BY")), QStringLiteral(" AND ") + condition);
    return sql;
}

// The message without the lines that quote the statement: Qt's driver sends it with placeholders, the
// copy with their values.
QString withoutQuote(const QString &message)
{
    QStringList lines = message.split(u'\n');
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (lines.at(i).startsWith(QStringLiteral("LINE ")) && i + 1 < lines.size()) {
            lines.remove(i, 2); // the line and its caret
        }
    }
    return lines.join(u'\n');
}

// What a read came to: the documents stepped through and the failure's message, empty when the
// cursor reached its end.
struct Outcome
{
    int rows = 0;
    QString error;
};

Outcome readAll(DocumentCursor &cursor, Outcome outcome = {})
{
    try {
        DocumentRow row;
        while (cursor.next(&row))
            ++outcome.rows;
    } catch (const RepositoryError &e) {
        // The rows counted before the throw stay in the outcome, which lets a test tell a failure
        // on the first document from a later one.
        outcome.error = e.message();
    }
    return outcome;
}

} // namespace

class tst_RegisterPgCopy : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<EngineDatabase> m_db;

    // The libpq connection beneath Qt's own, so both ways of reading share one session and a
    // statement left running by one would disturb the other.
    pg_conn *handle() const { return PgCopyCursor::handleOf(m_db->database()); }

    // Through Qt's driver as RegisterRepository reads: prepared, bound, then stepped.
    Outcome readThroughQt(const QString &condition) const
    {
        QVariantList values;
        // documentQuery fills values in placeholder order. The conditions added here carry no
        // placeholder, so binding the values in sequence still matches.
        const QString sql =
            withCondition(RegisterRepository::documentQuery(january(), false, &values), condition);
        QSqlQuery q(m_db->database());
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            return {0, q.lastError().text()};
        for (const QVariant &value : values)
            q.addBindValue(value);
        if (!q.exec())
            return {0, q.lastError().text()};
        SqlDocumentCursor cursor(std::move(q));
        return readAll(cursor);
    }

    Outcome readThroughCopy(const QString &condition) const
    {
        QVariantList values;
        const QString sql = withCondition(RegisterRepository::copyQuery(january(), &values), condition);
        try {
            // readAll catches what stepping throws. The handler below serves a statement refused
            // while the cursor is being constructed, when no document has come yet, hence its 0.
            PgCopyCursor cursor(handle(), sql, values);
            return readAll(cursor);
        } catch (const RepositoryError &e) {
            return {0, e.message()};
        }
    }

    int documentsRead(ReaderConnection &reader) const
    {
        // The outcome's error is dropped, so a failed read shows up as a count that is too low.
        const std::unique_ptr<DocumentCursor> cursor = reader.documents(january());
        return readAll(*cursor).rows;
    }

private slots:
    void initTestCase()
    {
        REDF_SKIP_WITHOUT_PG(QStringLiteral("QPSQL"));
        m_db = std::make_unique<EngineDatabase>(QStringLiteral("QPSQL"), QStringLiteral("registro_pgcopy"));
        QString error = m_db->create(TestDatabase::serverDemoScripts());
        if (error.isEmpty())
            error = m_db->runText(QString::fromUtf8(kDocuments));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_db->aimNewConnections();
        QVERIFY(handle());
    }

    // libpq takes PGOPTIONS from the environment at connect time, so a value left behind would
    // shape later connections of the process.
    void cleanupTestCase() { qunsetenv("PGOPTIONS"); }

    void failuresReadAsQtsDriverWordsThem_data()
    {
        QTest::addColumn<QString>("condition");
        QTest::addColumn<int>("rows");
        // Number 1 gives 1 / -2 and number 2 gives 1 / -1, neither of them 99, and number 3
        // divides by zero: two documents, then the error. This needs a plan without a sort, which
        // would test all the rows before handing out the first.
        QTest::newRow("fails after two documents") << QStringLiteral("1 / (NRDOCUMENTO - 3) <> 99") << 2;
        QTest::newRow("fails on the first document") << QStringLiteral("1 / (NRDOCUMENTO - 1) <> 99") << 0;
        QTest::newRow("no such column") << QStringLiteral("NRNADA = 1") << 0;
        QTest::newRow("a value cast fails") << QStringLiteral("CAST(CDINSCRICAO AS INTEGER) = 1") << 0;
    }

    void failuresReadAsQtsDriverWordsThem()
    {
        QFETCH(QString, condition);
        QFETCH(int, rows);
        const Outcome qt = readThroughQt(condition);
        const Outcome copy = readThroughCopy(condition);
        // Without this check two reads that both succeed would compare equal on empty messages.
        QVERIFY2(!qt.error.isEmpty(), "the condition must fail");
        QCOMPARE(withoutQuote(copy.error), withoutQuote(qt.error));
        // The copy streams: the documents before the failing one have come (Qt's driver fails first).
        QCOMPARE(copy.rows, rows);
        // Either way the connection is left idle for the next statement.
        QSqlQuery q(m_db->database());
        QVERIFY2(q.exec(QStringLiteral("SELECT 1")) && q.next(), qPrintable(q.lastError().text()));
    }

    void aCopyLeftEarlyLeavesItsConnectionIdle()
    {
        {
            // The block destroys the cursor after one of four documents. Its destructor has to end
            // the copy, since the queries below run on the same connection.
            QVariantList values;
            PgCopyCursor cursor(handle(), RegisterRepository::copyQuery(january(), &values), values);
            DocumentRow row;
            QVERIFY(cursor.next(&row));
            QCOMPARE(row.numero, 1);
        }
        QSqlQuery q(m_db->database());
        QVERIFY2(q.exec(QStringLiteral("SELECT COUNT(*) FROM DOCFISCAL WHERE CDEMPRESA = '20'")) && q.next(),
                 qPrintable(q.lastError().text()));
        QCOMPARE(q.value(0).toInt(), 4);
        QCOMPARE(readThroughCopy(QStringLiteral("TRUE")).rows, 4);
    }

    void readersReadInTheGenerationsSnapshot()
    {
        const DatabaseSettings settings = m_db->settings<DatabaseSettings>();
        RegisterRepository generation(m_db->database());
        QVERIFY(generation.beginSnapshot());
        // This copy runs on the connection the repository was given, so it is inside the
        // generation's transaction.
        QCOMPARE(readThroughCopy(QStringLiteral("TRUE")).rows, 4); // the snapshot is taken here
        const QString snapshot = generation.exportSnapshot();
        QVERIFY(!snapshot.isEmpty());

        // A document committed meanwhile by someone else.
        QVERIFY(PgCluster::open(QStringLiteral("writer")).isEmpty());
        {
            // The query and its connection handle must be gone before removeDatabase, hence the
            // block. Naming the schema frees the insert from the writer's search path.
            QSqlQuery w(QSqlDatabase::database(QStringLiteral("writer")));
            QVERIFY2(
                w.exec(QStringLiteral("INSERT INTO %1.DOCFISCAL (CDEMPRESA, CDSERIE, NRDOCUMENTO, DTEMISSAO) "
                                      "VALUES ('20', '1', 5, '2028-01-06')")
                           .arg(m_db->schema())),
                qPrintable(w.lastError().text()));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("writer"));

        // Both readers start after the commit and differ only in the snapshot, hence 4 against 5.
        // PostgreSQL lets a snapshot be imported only while the transaction that exported it is
        // open, so endSnapshot comes after them.
        ReaderConnection inSnapshot(settings, snapshot);
        QCOMPARE(documentsRead(inSnapshot), 4);
        ReaderConnection afresh(settings);
        QCOMPARE(documentsRead(afresh), 5);
        generation.endSnapshot();

        // Number 5 is taken out again because other tests count four documents.
        QVERIFY(
            m_db->runText(QStringLiteral("DELETE FROM DOCFISCAL WHERE CDEMPRESA = '20' AND NRDOCUMENTO = 5"))
                .isEmpty());
    }

    void aSnapshotThatIsNoLongerThereIsAReadError()
    {
        // The identifier has the form of an exported snapshot, but no open transaction stands
        // behind it, so the reader's constructor must throw instead of reading in a snapshot of
        // its own.
        QVERIFY_THROWS_EXCEPTION(RepositoryError, ReaderConnection(m_db->settings<DatabaseSettings>(),
                                                                   QStringLiteral("00000003-0000001B-1")));
    }
};

QTEST_GUILESS_MAIN(tst_RegisterPgCopy)

#include "tst_register_pgcopy.moc"
