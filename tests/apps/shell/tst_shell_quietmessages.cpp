/*
 * Checks that the handler set by QuietMessages::install drops two known notices and passes other
 * warnings to the handler installed before it, and that log lines carry their category as a
 * prefix. A recording handler collects what gets through in passedOn, which the test clears before
 * it logs.
 */
#include "QuietMessages.h"

#include <QStringList>
#include <QTest>

namespace {

QStringList passedOn;

void record(QtMsgType, const QMessageLogContext &, const QString &message)
{
    passedOn << message;
}

} // namespace

// The handler drops only the notices a user can do nothing about; real warnings still reach the terminal.
class tst_QuietMessages : public QObject
{
    Q_OBJECT
private slots:
    void dropsOnlyTheKnownNoise_data();
    void dropsOnlyTheKnownNoise();
    void namesTheCategory();
};

void tst_QuietMessages::dropsOnlyTheKnownNoise_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("shown");
    QTest::newRow("runtime folder as root")
        << "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-root'" << false;
    QTest::newRow("offscreen size hints") << "This plugin does not support propagateSizeHints()" << false;
    QTest::newRow("a real warning") << "QSqlDatabasePrivate::removeDatabase: connection is still in use"
                                    << true;
    // The known phrase with other text around it must pass, so a loose search for those words
    // would fail here.
    QTest::newRow("same words in another warning")
        << "my plugin does not support propagateSizeHints() here" << true;
}

void tst_QuietMessages::dropsOnlyTheKnownNoise()
{
    QFETCH(QString, message);
    QFETCH(bool, shown);
    // The recorder goes in before QuietMessages so that it becomes the handler messages are passed
    // on to; the other way round it would replace the filter.
    const QtMessageHandler before = qInstallMessageHandler(record);
    QuietMessages::install();
    passedOn.clear();
    qWarning("%s", qPrintable(message));
    // Restored before the comparison, because a failing QCOMPARE returns at once and would leave
    // the recorder installed.
    qInstallMessageHandler(before);
    QCOMPARE(passedOn, shown ? QStringList{message} : QStringList());
}

void tst_QuietMessages::namesTheCategory()
{
    if (qEnvironmentVariableIsSet("QT_MESSAGE_PATTERN"))
        QSKIP("QT_MESSAGE_PATTERN chooses the form of the lines");
    QuietMessages::install();
    const QMessageLogContext net(nullptr, 0, nullptr, "redf.net");
    QCOMPARE(qFormatLogMessage(QtWarningMsg, net, QStringLiteral("sem resposta")),
             QStringLiteral("redf.net: sem resposta"));
    // Qt's default category gets no prefix, so plain qWarning text stays as written.
    const QMessageLogContext plain(nullptr, 0, nullptr, "default");
    QCOMPARE(qFormatLogMessage(QtWarningMsg, plain, QStringLiteral("sem resposta")),
             QStringLiteral("sem resposta"));
}

QTEST_APPLESS_MAIN(tst_QuietMessages)
#include "tst_shell_quietmessages.moc"
