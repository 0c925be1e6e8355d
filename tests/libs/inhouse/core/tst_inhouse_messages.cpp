/*
 * Checks the lookup of message texts by key in TMessages, whose Messages list holds rows of the
 * form key|text. The tests load the shared kRows into a fresh object and ask through Msg() or
 * Contains(). A key matches without regard to case but otherwise in full, and the text comes back
 * untouched. An absent key makes Msg() raise an Exception, while Contains() just answers false.
 */
#include "Exception.h"
#include "TMessages.h"

#include <QTest>

// Rows as the screen's table stores them: mixed-case keys, trailing blanks, and a few odd rows.
static const QStringList kRows = {
    QStringLiteral("Impo_Inf|Imposto deve ser informado. "),
    QStringLiteral("Empr_Inf|Empresa deve ser informada.  "),
    QStringLiteral("InscEsta_cad|Inscrição estadual não cadastrada.  "),
    QStringLiteral("DTFINAL|Data final deve ser informada."),
    QStringLiteral("qryInscrMunicip|Inscrição Municipal"),
    QStringLiteral("Sem texto|"),
    QStringLiteral("Com barra|antes | depois|"),
    QStringLiteral("linha sem separador"),
};

class tst_TMessages : public QObject
{
    Q_OBJECT

private slots:
    void msgGivesTextAfterFirstBar_data();
    void msgGivesTextAfterFirstBar();
    void absentKeyRaisesNamingTheKey_data();
    void absentKeyRaisesNamingTheKey();
    void containsMatchesLikeMsg();
};

void tst_TMessages::msgGivesTextAfterFirstBar_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");

    QTest::newRow("exact key, one trailing blank") << "Impo_Inf"
                                                   << "Imposto deve ser informado. ";
    QTest::newRow("two trailing blanks kept") << "Empr_Inf"
                                              << "Empresa deve ser informada.  ";
    QTest::newRow("key asked in other case") << "InscEsta_Cad"
                                             << "Inscrição estadual não cadastrada.  ";
    QTest::newRow("key asked in upper case") << "INSCESTA_CAD"
                                             << "Inscrição estadual não cadastrada.  ";
    QTest::newRow("key asked in lower case") << "dtfinal"
                                             << "Data final deve ser informada.";
    QTest::newRow("key is a query's name") << "qryInscrMunicip"
                                           << "Inscrição Municipal";
    // A row with nothing after its bar still counts as a key, so Msg() returns an empty text and
    // does not raise.
    QTest::newRow("empty text") << "sem TEXTO"
                                << "";
    QTest::newRow("later bars belong to the text") << "Com barra"
                                                   << "antes | depois|";
}

void tst_TMessages::msgGivesTextAfterFirstBar()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    TMessages messages;
    messages.Messages = kRows;
    QCOMPARE(messages.Msg(key), text);
}

void tst_TMessages::absentKeyRaisesNamingTheKey_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("unknown key") << "Nao_Existe";
    QTest::newRow("prefix of a key") << "Impo";
    QTest::newRow("key with a trailing blank") << "Impo_Inf ";
    QTest::newRow("row without separator is no key") << "linha sem separador";
    // kRows has no row that begins with a bar, so the empty key must raise like an unknown one.
    QTest::newRow("empty key") << "";
}

void tst_TMessages::absentKeyRaisesNamingTheKey()
{
    QFETCH(QString, key);
    TMessages messages;
    messages.Messages = kRows;
    try {
        messages.Msg(key);
        // Reached when Msg() did not raise; QFAIL records the failure and returns, so the handler
        // below plays no part in it.
        QFAIL("Msg returned for an absent key");
    } catch (const Exception &e) {
        // The quotes around the key are part of the check: they make a trailing blank visible, and
        // for the empty key the message must hold a bare pair.
        QVERIFY2(e.Message().contains(QLatin1Char('"') + key + QLatin1Char('"')), qPrintable(e.Message()));
    }
}

void tst_TMessages::containsMatchesLikeMsg()
{
    TMessages messages;
    messages.Messages = kRows;
    QVERIFY(messages.Contains(QStringLiteral("inscesta_CAD")));
    QVERIFY(!messages.Contains(QStringLiteral("Impo")));
    // Clearing the list must take effect on the same object at once: a key that kRows holds is now
    // absent.
    messages.Messages.clear();
    QVERIFY(!messages.Contains(QStringLiteral("Impo_Inf")));
}

QTEST_GUILESS_MAIN(tst_TMessages)
#include "tst_inhouse_messages.moc"
