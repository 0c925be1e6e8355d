/*
 * Runs ControlReader against a small real form to check which controls it lists, in what order,
 * and what it reports of their text, enabled and focused state and extras. Every test builds its
 * own Fixture, so changed tab orders, texts and focus do not carry over. The form is shown and
 * activated because focus is part of the reported state. The lookup button has a table of its own,
 * since it adds extras for its title, error text and data source.
 */
#include "ControlReader.h"

#include "TADOIBQuery.h"
#include "TBtnPesquisa.h"
#include "TDateEditPlus.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

// A small form shaped like the screen: a group of named controls with labels, a composite month editor
// and a lookup button, and one control outside the group.
class Fixture
{
public:
    // Controls are created in the order in which they should be tabbed, because Qt appends a new
    // widget to the focus chain of its window.
    Fixture()
    {
        form.setObjectName("frmTeste");
        group = new QGroupBox(&form);
        group->setObjectName("grbDadosRel");
        auto *layout = new QVBoxLayout(group);
        label = add<QLabel>("lblImposto", layout);
        label->setText(QString::fromUtf8("Imposto "));
        code = add<QLineEdit>("medCdImposto", layout);
        lookup = add<TBtnPesquisa>("btpImposto", layout);
        name = add<QLineEdit>("edtNmImposto", layout);
        name->setEnabled(false);
        month = add<TDateEditPlus>("depMesInicial", layout);
        month->SetShowDia(false);
        file = add<QLineEdit>("edtNmArquivo", layout);
        outside = new QPushButton("Exportar", &form);
        outside->setObjectName("sbtImportExport");
        form.show();
        form.activateWindow();
        QApplication::setActiveWindow(&form);
    }

    template <class T> T *add(const char *objectName, QVBoxLayout *layout)
    {
        auto *widget = new T(group);
        widget->setObjectName(objectName);
        layout->addWidget(widget);
        return widget;
    }

    QWidget form;
    QGroupBox *group;
    QLabel *label;
    QLineEdit *code;
    TBtnPesquisa *lookup;
    QLineEdit *name;
    TDateEditPlus *month;
    QLineEdit *file;
    QPushButton *outside;
};

class tst_ControlReader : public QObject
{
    Q_OBJECT
private slots:
    void tabOrderFollowsFocusChainAndSkipsLabels();
    void stateOfEachKindOfControl();
    void focusedCountsInnerPartOfCompositeControl();
    void lookupButtonReportsItsDataSource_data();
    void lookupButtonReportsItsDataSource();
};

namespace {

QStringList names(const QList<QWidget *> &widgets)
{
    QStringList list;
    for (const QWidget *w : widgets)
        list << w->objectName();
    return list;
}

} // namespace

void tst_ControlReader::tabOrderFollowsFocusChainAndSkipsLabels()
{
    Fixture f;
    // The disabled edtNmImposto is expected in the list too: being disabled does not take a
    // control out of it.
    QCOMPARE(names(ControlReader::controlsInTabOrder(f.group)),
             QStringList({"medCdImposto", "btpImposto", "edtNmImposto", "depMesInicial", "edtNmArquivo"}));

    // A changed tab order is what the list follows, not the order of creation.
    QWidget::setTabOrder(f.file, f.code);
    // The chain now runs edtNmArquivo, medCdImposto, btpImposto. As setTabOrder links one pair at
    // a time, the pairs are given from the first control onwards.
    QWidget::setTabOrder(f.code, f.lookup);
    const QStringList order = names(ControlReader::controlsInTabOrder(f.group));
    // Comparing two neighbours leaves open where the other controls end up. The size check below
    // catches a control that was lost or listed twice.
    QCOMPARE(order.indexOf("edtNmArquivo") + 1, order.indexOf("medCdImposto"));
    QCOMPARE(order.size(), 5);
}

void tst_ControlReader::stateOfEachKindOfControl()
{
    Fixture f;
    f.code->setText("01");
    f.month->SetText("03/2024");

    const ControlState label = ControlReader::stateOf(f.label);
    QCOMPARE(label.text, QString::fromUtf8("Imposto "));
    QVERIFY(label.enabled);
    QVERIFY(label.extras.isEmpty());

    QCOMPARE(ControlReader::stateOf(f.code).text, "01");
    // The editor's own Text() is the yardstick, so the test does not fix how a month without its
    // day is formatted.
    QCOMPARE(ControlReader::stateOf(f.month).text, f.month->Text());
    QCOMPARE(ControlReader::stateOf(f.outside).text, QString()); // a button's caption is not its text
    QVERIFY(!ControlReader::stateOf(f.name).enabled);
}

void tst_ControlReader::focusedCountsInnerPartOfCompositeControl()
{
    Fixture f;
    // focusTarget picks the widget that takes the focus, which for the composite month editor may
    // be an inner part; stateOf must still report the focus on the outer control.
    ControlReader::focusTarget(f.month)->setFocus(Qt::MouseFocusReason);
    // Window activation can arrive late, so the check is retried while events run.
    QTRY_VERIFY(ControlReader::stateOf(f.month).focused);
    QVERIFY(!ControlReader::stateOf(f.code).focused);

    ControlReader::focusTarget(f.code)->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(ControlReader::stateOf(f.code).focused);
    QVERIFY(!ControlReader::stateOf(f.month).focused);
}

void tst_ControlReader::lookupButtonReportsItsDataSource_data()
{
    QTest::addColumn<QString>("source"); // object name of the data source; "-" for none
    QTest::addColumn<QString>("printed");

    QTest::newRow("none") << "-"
                          << "none";
    QTest::newRow("named") << "dtsInscrEstad"
                           << "dtsInscrEstad";
    QTest::newRow("unnamed counts as none") << ""
                                            << "none";
}

void tst_ControlReader::lookupButtonReportsItsDataSource()
{
    QFETCH(QString, source);
    QFETCH(QString, printed);

    Fixture f;
    TDataSource dataSource;
    // The dash leaves DataSource untouched, whereas an empty string attaches a source that has no
    // name; both must read "none".
    if (source != "-") {
        dataSource.setObjectName(source);
        f.lookup->DataSource = &dataSource;
    }
    f.lookup->Title = QString::fromUtf8("Inscrição Estadual");
    f.lookup->EmptyError = "Vazio. ";

    const ControlState state = ControlReader::stateOf(f.lookup);
    QCOMPARE(state.text, QString());
    QCOMPARE(state.extras.size(), 3);
    QCOMPARE(state.extras[0].key, "title");
    QCOMPARE(state.extras[0].value, QString::fromUtf8("Inscrição Estadual"));
    QCOMPARE(state.extras[1].key, "emptyError");
    QCOMPARE(state.extras[1].value, "Vazio. ");
    QCOMPARE(state.extras[2].key, "dataSource");
    QCOMPARE(state.extras[2].value, printed);
    QVERIFY(state.extras[2].bare);
}

QTEST_MAIN(tst_ControlReader)
#include "tst_shell_controlreader.moc"
