// Field checks, lookup lists and the file-name filter, through the real widgets on a real database.
// Every case runs on SQLite and on PostgreSQL (the engine column; PgCluster says when it skips).
#include "Cli_Dcl47213.h"
#include "PgCluster.h"
#include "ScreenFixture.h"

#include "TADOIBQuery.h"
#include "TBtnPesquisa.h"
#include "TDateEditPlus.h"
#include "TMessages.h"
#include "TfrmRedf.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace {

// The steps that bring the screen to a state where every entry is valid, for tax 01 (state registration).
const QStringList validEntries = {
    "type medCdImposto 01",      "tab", "type medCdEmpresa 01",      "tab",
    "type edtNrInscricao 111",   "tab", "set depMesInicial 01/2026", "set depMesFinal 03/2026",
    "type edtNmArquivo REDF.TXT"};

} // namespace

// Cases drive the screen with short text steps such as "type medCdImposto 01" or "tab", then
// compare widgets and captured messages with expected values. QtTest pairs a slot with the slot of
// the same name ending in _data and runs it once per row, and once more per engine row, so a case
// must not rely on what another left behind.
class tst_ScreenChecks : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase_data();
    void init();
    void cleanup();

    void refusals_data();
    void refusals();
    void emptyCodesPassOnLeaving();
    void codeRewrittenToTwoCharacters_data();
    void codeRewrittenToTwoCharacters();
    void unchangedCompanyKeepsRegistrationOnExport();
    void collectingBodySwitchesRegistration_data();
    void collectingBodySwitchesRegistration();
    void unknownLetterKeepsDataSourceAndChecksStateRegistrations();
    void switchingStateAndMunicipalKeepsText();
    void editingTaxLeavesRegistration();
    void periodOrder_data();
    void periodOrder();
    void exportWithSeveralFaultsShowsOnlyTheFirst();

    void lookupLists_data();
    void lookupLists();
    void taxPickLeavesRegistrationControlsUntilNextCheck();
    void companyPick_data();
    void companyPick();
    void registrationListWithoutCompanyIsEmpty();
    void fileNameFilter_data();
    void fileNameFilter();
    void pastedNameIsNotFiltered();
    void closingRunsNoCheck_data();
    void closingRunsNoCheck();
    void badStepsReportTheirError_data();
    void badStepsReportTheirError();
    void refusedFocusTypesNothing();

private:
    // Rebuilt by init and destroyed by cleanup for each row, so messages, lists and refusals start
    // empty in a case.
    std::unique_ptr<ScreenFixture> f;
    // Borrowed from f->open(), not owned here. It must not be used once f is gone, which is why
    // cleanup nulls it.
    TfrmRedf *s = nullptr;
    // Kept out of the private slots section, because QtTest would otherwise run it as a test case.
    QStringList messageTexts() const;
};

void tst_ScreenChecks::initTestCase_data()
{
    // Rows added here are global data: the whole set of cases repeats for each of them, and init
    // reads the current one with QFETCH_GLOBAL.
    PgCluster::addEngineRows();
}

void tst_ScreenChecks::init()
{
    QFETCH_GLOBAL(QString, driver);
    // This comes before the fixture is made, so a skipped row leaves f empty; the reset in cleanup
    // does nothing on an empty pointer.
    REDF_SKIP_WITHOUT_PG(driver);
    f = std::make_unique<ScreenFixture>();
    // setUp returns an error text, empty on success. QFAIL then leaves init, and QtTest does not
    // run the case on a half-built fixture.
    const QString error = f->setUp(driver, 0);
    if (!error.isEmpty())
        QFAIL(qPrintable(error));
    // A null result means the screen did not open, and lastError holds the reason. Cases can
    // therefore use s without testing it.
    s = f->open();
    QVERIFY2(s, qPrintable(f->lastError));
}

void tst_ScreenChecks::cleanup()
{
    f.reset();
    s = nullptr;
}

QStringList tst_ScreenChecks::messageTexts() const
{
    // Entries of f->messages are pairs of dialog type and text. Only the texts are kept, in the
    // order shown, so value(0) in the cases is the first message the user saw.
    QStringList texts;
    for (const auto &m : f->messages)
        texts << m.second;
    return texts;
}

void tst_ScreenChecks::refusals_data()
{
    // "key" names the message in msgPadrao rather than its wording, so the rows hold when a text
    // changes. "focus" is the control that must hold the focus after the refusal, which need not
    // be the one that was left.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("focus");

    QTest::newRow("Impo_Inf on export") << QStringList{"click sbtImportExport"} << "Impo_Inf"
                                        << "medCdImposto";
    QTest::newRow("Impo_Cad on leaving") << QStringList{"type medCdImposto 99", "tab"} << "Impo_Cad"
                                         << "medCdImposto";
    // Tax 03 passes its own check, so the export goes on to the empty company. The rows follow the
    // order of the export checks: tax, company, registration, first month and, further down, file
    // name.
    QTest::newRow("Empr_Inf on export")
        << QStringList{"type medCdImposto 03", "tab", "click sbtImportExport"} << "Empr_Inf"
        << "medCdEmpresa";
    QTest::newRow("Empr_Cad on leaving") << QStringList{"type medCdEmpresa 9", "tab"} << "Empr_Cad"
                                         << "medCdEmpresa";
    // Tax 01 turns the registration on and makes it a state one, so an empty field is refused with
    // the state message; the next row gets the municipal message with tax 02.
    QTest::newRow("InscEsta_Inf on export")
        << QStringList{"type medCdImposto 01", "tab", "type medCdEmpresa 01", "tab", "click sbtImportExport"}
        << "InscEsta_Inf"
        << "edtNrInscricao";
    QTest::newRow("InscMuni_Inf on export")
        << QStringList{"type medCdImposto 02", "tab", "type medCdEmpresa 01", "tab", "click sbtImportExport"}
        << "InscMuni_Inf"
        << "edtNrInscricao";
    QTest::newRow("InscEsta_Cad on leaving")
        << QStringList{"type medCdImposto 01",    "tab", "type medCdEmpresa 01", "tab",
                       "type edtNrInscricao 999", "tab"}
        << "InscEsta_Cad"
        << "edtNrInscricao";
    // 111 exists, but as a state registration of company 01. Under tax 02 the lookup goes to the
    // municipal ones and does not find it.
    QTest::newRow("InscMuni_Cad on leaving")
        << QStringList{"type medCdImposto 02",    "tab", "type medCdEmpresa 01", "tab",
                       "type edtNrInscricao 111", "tab"}
        << "InscMuni_Cad"
        << "edtNrInscricao";
    // The same 111 that is accepted for company 01 is refused here: the lookup depends on the
    // company as well as on the number.
    QTest::newRow("InscEsta_Cad without company")
        << QStringList{"type medCdImposto 01", "tab", "type edtNrInscricao 111", "tab"} << "InscEsta_Cad"
        << "edtNrInscricao";
    // Tax 03 disables the registration, so it is passed over although empty, and the first fault
    // left is the missing first month.
    QTest::newRow("DTINICIAL_INF on export")
        << QStringList{"type medCdImposto 03", "tab", "type medCdEmpresa 03", "tab", "click sbtImportExport"}
        << "DTINICIAL_INF"
        << "depMesInicial";
    // Leaving the first month with the last one empty is refused at once, and the focus goes
    // forward to the field that has to be filled.
    QTest::newRow("DTFINAL on leaving the first month")
        << QStringList{"type depMesInicial 01/2026", "tab"} << "DTFINAL"
        << "depMesFinal";
    // "set" fills a date without running the check for leaving it; otherwise the first step would
    // already report the empty last month. The "focus" step enters the field so that the tab
    // really leaves it.
    QTest::newRow("Dt_inv on leaving the last month")
        << QStringList{"set depMesInicial 03/2026", "set depMesFinal 01/2026", "focus depMesFinal", "tab"}
        << "Dt_inv"
        << "depMesInicial";
    QTest::newRow("Arq_Inf on export") << QStringList{"type medCdImposto 03",      "tab",
                                                      "type medCdEmpresa 03",      "tab",
                                                      "set depMesInicial 01/2026", "set depMesFinal 02/2026",
                                                      "click sbtImportExport"}
                                       << "Arq_Inf"
                                       << "edtNmArquivo";
    QTest::newRow("Chr_Inv typed") << QStringList{"type edtNmArquivo a*"} << "Chr_Inv"
                                   << "edtNmArquivo";
    // Pasted text gets past the filter on typed keys, so the export has to look at the whole name
    // again.
    QTest::newRow("Chr_Inv pasted, on export")
        << QStringList{"type medCdImposto 03",      "tab",
                       "type medCdEmpresa 03",      "tab",
                       "set depMesInicial 01/2026", "set depMesFinal 02/2026",
                       "paste edtNmArquivo a/b",    "click sbtImportExport"}
        << "Chr_Inv"
        << "edtNmArquivo";
}

void tst_ScreenChecks::refusals()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, key);
    QFETCH(QString, focus);
    // An empty result means that all steps could be carried out. A refusal by the screen is not a
    // step error; it shows up in f->messages.
    QCOMPARE(f->run(steps), QString());
    // value(0) gives an empty default when nothing was shown, so a missing message fails the
    // comparison instead of reading past the end of the list.
    QCOMPARE(messageTexts().value(0), s->msgPadrao->Msg(key));
    QCOMPARE(f->messages.value(0).first, TMsgDlgType::mtError);
    QCOMPARE(f->focusedName(), focus);
}

void tst_ScreenChecks::emptyCodesPassOnLeaving()
{
    // An empty code counts as a fault on export but not on leaving the field. The queries must
    // stay closed as well, which shows that no lookup was made for the empty code.
    QCOMPARE(f->run({"focus medCdImposto", "tab", "focus medCdEmpresa", "tab"}), QString());
    QVERIFY(f->messages.isEmpty());
    QVERIFY(!s->qryImposto->Active());
    QVERIFY(!s->qryEmpresa->Active());
}

void tst_ScreenChecks::codeRewrittenToTwoCharacters_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("name");
    // Registration expected after the code is left. It starts as 111: leaving company "1" writes
    // back "01", which is a change, and a company change empties the registration. Tax "1" also
    // becomes "01", but a tax change does not touch it.
    QTest::addColumn<QString>("registrationAfter");
    // One digit: the write-back is a change, so the change handler runs before the name is written.
    QTest::newRow("company, one digit") << "medCdEmpresa"
                                        << "1"
                                        << "Alfa Comércio Ltda"
                                        << "";
    QTest::newRow("tax, one digit") << "medCdImposto"
                                    << "1"
                                    << "Imposto sobre Circulação"
                                    << "111";
    // The code is padded to "08" even though no such company exists, and the name stays empty.
    QTest::newRow("unknown company, one digit") << "medCdEmpresa"
                                                << "8"
                                                << ""
                                                << "";
}

void tst_ScreenChecks::codeRewrittenToTwoCharacters()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, name);
    QFETCH(QString, registrationAfter);
    // Starts from a fully valid set, so that whatever is empty afterwards was emptied by the edit
    // under test.
    QCOMPARE(f->run({"type medCdImposto 01", "tab", "type medCdEmpresa 01", "tab", "type edtNrInscricao 111",
                     "tab"}),
             QString());
    QVERIFY(f->messages.isEmpty());
    // Registration typed last: the company change now would empty it.
    QCOMPARE(f->run({QStringLiteral("type %1 %2").arg(field, typed)}), QString());
    if (field == QLatin1StringView("medCdEmpresa"))
        QCOMPARE(s->edtNrInscricao->text(), QString()); // typing is an edit too
    // Put back directly, not with a "type" step, because that would move the focus and leave the
    // code field too early. The tab below must be what leaves it, so that an emptied registration
    // can be blamed on the write-back alone.
    s->edtNrInscricao->setText(QStringLiteral("111"));
    QCOMPARE(f->step(QStringLiteral("tab")), QString());
    // Accepts the control only if it is itself a line edit; one that merely contains a line edit
    // gives nullptr and fails the QVERIFY.
    auto *edit =
        f->control(field)->findChild<QLineEdit *>() ? nullptr : qobject_cast<QLineEdit *>(f->control(field));
    QVERIFY(edit);
    QCOMPARE(edit->text(), QStringLiteral("0") + typed);
    QLineEdit *display = field == QLatin1StringView("medCdEmpresa") ? s->edtNmEmpresa : s->edtNmImposto;
    QCOMPARE(display->text(), name);
    QCOMPARE(s->edtNrInscricao->text(), registrationAfter);
}

void tst_ScreenChecks::unchangedCompanyKeepsRegistrationOnExport()
{
    // Company 01 is already two characters long, so writing it back during the export checks
    // changes nothing and the change handler does not empty the registration. Compare the
    // one-digit rows of codeRewrittenToTwoCharacters.
    QCOMPARE(f->run(validEntries), QString());
    QCOMPARE(f->step(QStringLiteral("click sbtImportExport")), QString());
    // Every check passes (the export then fails at the unreachable server), and the registration stays.
    QCOMPARE(s->edtNrInscricao->text(), QStringLiteral("111"));
    QCOMPARE(s->edtNmEmpresa->text(), QStringLiteral("Alfa Comércio Ltda"));
    const QStringList texts = messageTexts();
    // Exactly one message, from the export itself, shows that no field check complained before it.
    QCOMPARE(texts.size(), 1);
    QVERIFY2(texts.first().contains(QStringLiteral("servidor")), qPrintable(texts.first()));
}

void tst_ScreenChecks::collectingBodySwitchesRegistration_data()
{
    QTest::addColumn<QString>("tax");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("dataSource");
    // An empty key in this column means that EmptyError must still be the text the screen opened
    // with; otherwise it is the key of the new text.
    QTest::addColumn<QString>("emptyErrorKey");
    QTest::newRow("E: state") << "01" << true << "dtsInscrEstad"
                              << "InscEsta";
    QTest::newRow("M: municipal") << "02" << true << "dtsInscrMuni"
                                  << "InscMuni";
    QTest::newRow("F: none") << "03" << false << ""
                             << "";
    QTest::newRow("empty text: none") << "04" << false << ""
                                      << "";
    QTest::newRow("null: none") << "05" << false << ""
                                << "";
    // An unknown letter enables the controls but selects no list. On a freshly opened screen the
    // data source is therefore still null; unknownLetterKeepsDataSourceAndChecksStateRegistrations
    // covers the case where one was already chosen.
    QTest::newRow("other letter: on, unchanged") << "06" << true << ""
                                                 << "";
    QTest::newRow("lower-case e: on, unchanged") << "07" << true << ""
                                                 << "";
}

void tst_ScreenChecks::collectingBodySwitchesRegistration()
{
    QFETCH(QString, tax);
    QFETCH(bool, on);
    QFETCH(QString, dataSource);
    QFETCH(QString, emptyErrorKey);
    // Read before the tax is typed, since the tax check may replace it and the rows without a key
    // compare against this value.
    const QString designEmptyError = s->btpInscricao->EmptyError;
    // A marker text: the tax check may enable or disable the field but must leave its content
    // alone, even when it disables it.
    s->edtNrInscricao->setText(QStringLiteral("kept"));
    QCOMPARE(f->run({QStringLiteral("type medCdImposto ") + tax, "tab"}), QString());
    QVERIFY(f->messages.isEmpty());
    QCOMPARE(s->lblInscricao->isEnabled(), on);
    QCOMPARE(s->edtNrInscricao->isEnabled(), on);
    QCOMPARE(s->btpInscricao->isEnabled(), on);
    QCOMPARE(s->edtNrInscricao->text(), QStringLiteral("kept"));
    // The data source may be null, so it is tested before its name is read; null is compared as an
    // empty name.
    QCOMPARE(s->btpInscricao->DataSource ? s->btpInscricao->DataSource->objectName() : QString(), dataSource);
    QCOMPARE(s->btpInscricao->EmptyError,
             emptyErrorKey.isEmpty() ? designEmptyError : s->msgPadrao->Msg(emptyErrorKey));
    if (!on) {
        // A disabled registration is not checked on export.
        QCOMPARE(f->run({"type medCdEmpresa 03", "tab", "click sbtImportExport"}), QString());
        // The registration still holds "kept", which was never looked up. The first message being
        // about the first month shows that the export went past it.
        QCOMPARE(messageTexts().value(0), s->msgPadrao->Msg(QStringLiteral("DTINICIAL_INF")));
    }
}

void tst_ScreenChecks::unknownLetterKeepsDataSourceAndChecksStateRegistrations()
{
    // Tax 02 selects the municipal list, then tax 06 with its unknown letter leaves that choice
    // and its message in place. The list button and the check can thus disagree: the button keeps
    // the municipal source while the check below searches the state registrations.
    QCOMPARE(f->run({"type medCdImposto 02", "tab", "type medCdImposto 06", "tab"}), QString());
    QCOMPARE(s->btpInscricao->DataSource, s->dtsInscrMuni);
    QCOMPARE(s->btpInscricao->EmptyError, s->msgPadrao->Msg(QStringLiteral("InscMuni")));
    // 901 is a municipal registration of company 01: looked up among the state ones, it is not there.
    QCOMPARE(f->run({"type medCdEmpresa 01", "tab", "type edtNrInscricao 901", "tab"}), QString());
    QCOMPARE(messageTexts().value(0), s->msgPadrao->Msg(QStringLiteral("InscEsta_Cad")));
    QCOMPARE(s->btpInscricao->Title, s->msgPadrao->Msg(QStringLiteral("qryInscrEstad")));
    // Active and empty together mean that the state query did run and found nothing, as opposed to
    // never having been opened.
    QVERIFY(s->qryInscrEstad->Active());
    QVERIFY(s->qryInscrEstad->IsEmpty());
}

void tst_ScreenChecks::switchingStateAndMunicipalKeepsText()
{
    QCOMPARE(f->run({"type medCdImposto 02", "tab", "type medCdEmpresa 01", "tab", "type edtNrInscricao 901",
                     "tab"}),
             QString());
    QVERIFY(f->messages.isEmpty());
    // Changing the tax swaps the list behind the registration but neither clears nor checks the
    // text. 901 stays until the field is next left, and only then is it refused as a state
    // registration.
    QCOMPARE(f->run({"type medCdImposto 01", "tab"}), QString());
    QCOMPARE(s->btpInscricao->DataSource, s->dtsInscrEstad);
    QCOMPARE(s->edtNrInscricao->text(), QStringLiteral("901"));
    QCOMPARE(f->run({"focus edtNrInscricao", "tab"}), QString());
    QCOMPARE(messageTexts().value(0), s->msgPadrao->Msg(QStringLiteral("InscEsta_Cad")));
}

void tst_ScreenChecks::editingTaxLeavesRegistration()
{
    QCOMPARE(f->run({"type medCdImposto 01", "tab", "type medCdEmpresa 01", "tab", "type edtNrInscricao 111",
                     "tab"}),
             QString());
    // Typing alone already clears the tax name, before any check. The company name and the
    // registration do not depend on the tax text and stay.
    QCOMPARE(f->run({"type medCdImposto 9"}), QString());
    QCOMPARE(s->edtNmImposto->text(), QString());
    QCOMPARE(s->edtNmEmpresa->text(), QStringLiteral("Alfa Comércio Ltda"));
    QCOMPARE(s->edtNrInscricao->text(), QStringLiteral("111"));
    QCOMPARE(f->step(QStringLiteral("tab")), QString());
    QCOMPARE(messageTexts().value(0), s->msgPadrao->Msg(QStringLiteral("Impo_Cad")));
    // The code is padded to "09" although the check refuses it.
    QCOMPARE(s->medCdImposto->text(), QStringLiteral("09"));
    QVERIFY(s->edtNrInscricao->isEnabled()); // a failed tax check leaves the controls as they were
}

void tst_ScreenChecks::periodOrder_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    // The field that is entered and then left. The order of the months is checked on leaving the
    // last month, not the first.
    QTest::addColumn<QString>("leave");
    QTest::addColumn<QString>("key");
    QTest::newRow("later first month, leaving the first") << "05/2026"
                                                          << "03/2026"
                                                          << "depMesInicial"
                                                          << "";
    QTest::newRow("later first month, leaving the last") << "05/2026"
                                                         << "03/2026"
                                                         << "depMesFinal"
                                                         << "Dt_inv";
    QTest::newRow("equal months") << "03/2026"
                                  << "03/2026"
                                  << "depMesFinal"
                                  << "";
    // Compared as text, "12/2025" would come after "01/2026" and be refused. This row and the next
    // one hold only if the year is compared before the month.
    QTest::newRow("across a year") << "12/2025"
                                   << "01/2026"
                                   << "depMesFinal"
                                   << "";
    QTest::newRow("earlier year") << "01/2026"
                                  << "12/2025"
                                  << "depMesFinal"
                                  << "Dt_inv";
}

void tst_ScreenChecks::periodOrder()
{
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QString, leave);
    QFETCH(QString, key);
    // Both dates are set before either field is entered, so the first month never faces an empty
    // last month and DTFINAL cannot get in the way.
    QCOMPARE(f->run({"set depMesInicial " + first, "set depMesFinal " + last}), QString());
    QCOMPARE(f->run({"focus " + leave, "focus edtNmArquivo"}), QString());
    if (key.isEmpty()) {
        QVERIFY2(f->messages.isEmpty(), qPrintable(messageTexts().join(u'|')));
    } else {
        QCOMPARE(messageTexts().value(0), s->msgPadrao->Msg(key));
        // The focus goes back to the first month, although the last month was the one left.
        QCOMPARE(f->focusedName(), QStringLiteral("depMesInicial"));
    }
}

void tst_ScreenChecks::exportWithSeveralFaultsShowsOnlyTheFirst()
{
    QCOMPARE(f->run({"type medCdImposto 98", "type medCdEmpresa 97"}), QString());
    f->messages.clear();
    s->edtNmArquivo->setFocus(Qt::MouseFocusReason);
    // Moving the focus can run a check of its own. Clearing here, after the move, leaves in the
    // list just what the export click shows.
    f->messages.clear();
    QCOMPARE(f->step(QStringLiteral("click sbtImportExport")), QString());
    // The whole list is compared, not just value(0), so a second message after the first would
    // fail the case.
    QCOMPARE(messageTexts(), QStringList{s->msgPadrao->Msg(QStringLiteral("Impo_Cad"))});
    QCOMPARE(f->focusedName(), QStringLiteral("medCdImposto"));
}

void tst_ScreenChecks::lookupLists_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("button");
    // Written as title, bar and number of rows, the form in which the fixture records an opened
    // list.
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("picked");
    QTest::newRow("every tax") << QStringList{} << "btpImposto"
                               << "Imposto|7"
                               << "medCdImposto"
                               << "02";
    QTest::newRow("every company") << QStringList{} << "btpEmpresa"
                                   << "Empresa|4"
                                   << "medCdEmpresa"
                                   << "02";
    QTest::newRow("state registrations of the company")
        << QStringList{"type medCdImposto 01", "tab", "type medCdEmpresa 01", "tab"} << "btpInscricao"
        << "Inscrição Estadual|2"
        << "edtNrInscricao"
        << "112";
    // Accepts either of the two numbers, separated by a bar, since the order of the rows is left
    // to the database.
    QTest::newRow("municipal registrations of the company")
        << QStringList{"type medCdImposto 02", "tab", "type medCdEmpresa 02", "tab"} << "btpInscricao"
        << "Inscrição Municipal|2"
        << "edtNrInscricao"
        << "902|922"; // in the database's order
}

void tst_ScreenChecks::lookupLists()
{
    QFETCH(QStringList, before);
    QFETCH(QString, button);
    QFETCH(QString, list);
    QFETCH(QString, field);
    QFETCH(QString, picked);
    QCOMPARE(f->run(before), QString());
    QVERIFY(f->messages.isEmpty());
    // Rows are counted from 1, so this takes the second one: 02 in the tax list, 112 among the
    // state registrations of company 01.
    QCOMPARE(f->step(QStringLiteral("pick %1 2").arg(button)), QString());
    // Comparing the complete list also shows that one pick opens one list.
    QCOMPARE(f->lists, QStringList{list});
    QVERIFY(picked.split(u'|').contains(qobject_cast<QLineEdit *>(f->control(field))->text()));
    QVERIFY(f->messages.isEmpty());
}

void tst_ScreenChecks::taxPickLeavesRegistrationControlsUntilNextCheck()
{
    // Tax 03 switches the registration off, giving a state that the pick of a state tax would
    // visibly change if it ran the tax check.
    QCOMPARE(f->run({"type medCdImposto 03", "tab"}), QString());
    QVERIFY(!s->edtNrInscricao->isEnabled());
    // The pick writes code and name but does not run the check made on leaving the field, and it
    // is that check which switches the registration controls. They stay off until the focus and
    // tab below.
    QCOMPARE(f->step(QStringLiteral("pick btpImposto 1")), QString()); // 01, a state tax
    QCOMPARE(s->medCdImposto->text(), QStringLiteral("01"));
    QCOMPARE(s->edtNmImposto->text(), QStringLiteral("Imposto sobre Circulação"));
    QVERIFY(!s->edtNrInscricao->isEnabled());
    QVERIFY(!s->btpInscricao->DataSource);
    // The registration lookup already reads the picked tax's code.
    QCOMPARE(s->qryImpostoIDORGARRECAD->AsString(), QStringLiteral("E"));
    QCOMPARE(f->run({"focus medCdImposto", "tab"}), QString());
    QVERIFY(s->edtNrInscricao->isEnabled());
    QCOMPARE(s->btpInscricao->DataSource, s->dtsInscrEstad);
}

void tst_ScreenChecks::companyPick_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("registration");
    // Row 2 replaces 01 with another code, which is a change and empties the registration. Row 1
    // writes 01 over 01, so nothing changes and 111 stays.
    QTest::newRow("another company empties the registration") << 2 << "";
    QTest::newRow("the same company keeps it") << 1 << "111";
}

void tst_ScreenChecks::companyPick()
{
    QFETCH(int, row);
    QFETCH(QString, registration);
    QCOMPARE(f->run({"type medCdImposto 01", "tab", "type medCdEmpresa 01", "tab", "type edtNrInscricao 111",
                     "tab"}),
             QString());
    QCOMPARE(f->step(QStringLiteral("pick btpEmpresa %1").arg(row)), QString());
    QCOMPARE(s->edtNrInscricao->text(), registration);
    // The name must be filled in both rows, including the one where the code did not change.
    QVERIFY(!s->edtNmEmpresa->text().isEmpty());
}

void tst_ScreenChecks::registrationListWithoutCompanyIsEmpty()
{
    // With no company there are no registrations to offer, so no list opens and the EmptyError
    // text chosen by tax 01 is shown in its place. The title is set even so.
    QCOMPARE(f->run({"type medCdImposto 01", "tab", "pick btpInscricao 1"}), QString());
    QVERIFY(f->lists.isEmpty());
    QCOMPARE(messageTexts().value(0), s->msgPadrao->Msg(QStringLiteral("InscEsta")));
    QCOMPARE(s->btpInscricao->Title, s->msgPadrao->Msg(QStringLiteral("qryInscrEstad")));
}

void tst_ScreenChecks::fileNameFilter_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    const QString refused = QStringLiteral("*\\/#!?@$%&+,");
    // Three rows for each of the twelve characters, since the filter works key by key and must not
    // depend on the position in the name. "*ab", "a*b" and "ab*" must all end as "ab".
    for (const QChar c : refused) {
        // The cast to char loses nothing, because the characters in both loops are plain ASCII.
        const QByteArray tag = QByteArray("refused ") + QByteArray(1, char(c.unicode()));
        QTest::newRow(QByteArray(tag + " first").constData())
            << QString(c) + QStringLiteral("ab") << QStringLiteral("ab");
        QTest::newRow(QByteArray(tag + " middle").constData())
            << QStringLiteral("a") + c + QStringLiteral("b") << QStringLiteral("ab");
        QTest::newRow(QByteArray(tag + " last").constData())
            << QStringLiteral("ab") + c << QStringLiteral("ab");
    }
    // The neighbours of the refused characters in the character table, and the ones named as allowed.
    for (const QChar c : QStringLiteral(" \"')-.0:;<>|[]^`{}~'\"AZ")) {
        const QByteArray tag = QByteArray("passes ") + QByteArray(1, char(c.unicode()));
        QTest::newRow(tag.constData())
            << QStringLiteral("a") + c + QStringLiteral("b") << QStringLiteral("a") + c + QStringLiteral("b");
    }
}

void tst_ScreenChecks::fileNameFilter()
{
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QCOMPARE(f->step(QStringLiteral("type edtNmArquivo ") + typed), QString());
    QCOMPARE(s->edtNmArquivo->text(), kept);
    // Each dropped character must give one message: "a*b" kept as "ab" is 3 - 2 = 1, and a name
    // kept whole is 0.
    const int refusals = int(typed.size() - kept.size());
    QCOMPARE(f->messages.size(), refusals);
    for (const auto &m : f->messages)
        QCOMPARE(m.second, s->msgPadrao->Msg(QStringLiteral("Chr_Inv")));
}

void tst_ScreenChecks::pastedNameIsNotFiltered()
{
    // The same "*" is dropped with a message when typed. Pasted, it stays and nothing is said
    // until the export refuses it, as the pasted row in refusals_data shows.
    QCOMPARE(f->step(QStringLiteral("paste edtNmArquivo a*b")), QString());
    QCOMPARE(s->edtNmArquivo->text(), QStringLiteral("a*b"));
    QVERIFY(f->messages.isEmpty());
}

void tst_ScreenChecks::closingRunsNoCheck_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("unknown tax code") << QStringList{"type medCdImposto 99"};
    // Here the check has already run once and the refused code still holds the focus, so closing
    // must not repeat the message.
    QTest::newRow("after a refused tax code") << QStringList{"type medCdImposto 99", "tab"};
    QTest::newRow("unknown company code") << QStringList{"type medCdEmpresa 98"};
    // Leaving this field by tab would report the empty last month; closing the screen from it must
    // not.
    QTest::newRow("empty last month") << QStringList{"set depMesInicial 01/2026", "focus depMesInicial"};
}

// Closing the screen is not leaving the field: no check runs and nothing is shown.
void tst_ScreenChecks::closingRunsNoCheck()
{
    QFETCH(QStringList, steps);
    QCOMPARE(f->run(steps), QString());
    // Drops what the steps themselves showed, such as the refusal after the tab, so that the final
    // check sees only messages from closing.
    f->messages.clear();
    // From here on the case reads the fixture and boIdCriado, and no longer goes through s.
    f->closeScreen();
    QVERIFY(!boIdCriado);
    QVERIFY2(f->messages.isEmpty(), qPrintable(messageTexts().join(u'|')));
}

void tst_ScreenChecks::badStepsReportTheirError_data()
{
    QTest::addColumn<QString>("step");
    // The full text that run returns: the step as written, a colon and the reason.
    QTest::addColumn<QString>("error");
    QTest::newRow("unknown control") << "type medCdNada 01"
                                     << "type medCdNada 01: controle desconhecido medCdNada";
    QTest::newRow("click on an edit")
        << "click medCdImposto"
        << "click medCdImposto: argumento inválido: medCdImposto não é um botão";
    QTest::newRow("pick on an edit")
        << "pick medCdImposto 1"
        << "pick medCdImposto 1: argumento inválido: medCdImposto não é um botão de pesquisa";
    // The number of rows is that of the tax list, the same 7 as in lookupLists_data.
    QTest::newRow("row past the list")
        << "pick btpImposto 99"
        << "pick btpImposto 99: argumento inválido: linha 99 de uma lista de 7 linhas";
    QTest::newRow("paste on a button")
        << "paste btpImposto 01"
        << "paste btpImposto 01: argumento inválido: btpImposto não recebe texto";
    QTest::newRow("unknown command") << "press medCdImposto"
                                     << "press medCdImposto: comando desconhecido \"press\"";
    QTest::newRow("set on a button") << "set btpImposto 01"
                                     << "set btpImposto 01: no text control btpImposto";
}

// A step that cannot run says why and leaves the screen as it was; the steps after it do not run.
void tst_ScreenChecks::badStepsReportTheirError()
{
    QFETCH(QString, step);
    QFETCH(QString, error);
    // The second step is valid by itself. The tax field staying empty proves that run stopped at
    // the first error.
    QCOMPARE(f->run({step, QStringLiteral("type medCdImposto 03")}), error);
    QCOMPARE(s->medCdImposto->text(), QString());
    // refusals records steps that were denied the focus, which is a different outcome from a step
    // that is wrong.
    QCOMPARE(f->refusals, QStringList());
}

// While a check holds the focus, keys meant for another control reach no control at all.
void tst_ScreenChecks::refusedFocusTypesNothing()
{
    QCOMPARE(f->run({"type medCdImposto 01", "tab", "type medCdEmpresa 01", "tab", "type edtNrInscricao 999",
                     "tab"}),
             QString());
    QCOMPARE(f->focusedName(), QStringLiteral("edtNrInscricao"));
    // Being denied the focus is not an error for run, so it returns empty, and the event is
    // recorded as the wanted control, a bar and the control that kept the focus.
    QCOMPARE(f->run({"type edtNmArquivo ABC"}), QString());
    QCOMPARE(f->refusals, QStringList{QStringLiteral("edtNmArquivo|edtNrInscricao")});
    QCOMPARE(s->edtNmArquivo->text(), QString());
    // Had the keys gone to whichever control held the focus, this would read "999ABC".
    QCOMPARE(s->edtNrInscricao->text(), QStringLiteral("999"));
}

// Supplies a main with a QApplication, which the real widgets need.
QTEST_MAIN(tst_ScreenChecks)
#include "tst_screen_checks.moc"
