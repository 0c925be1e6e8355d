/*
 * Checks that WebURL() and WebPort() read Host and Port of the [AppServer] group from the ini file
 * named through WebSettings::setSettingsFile(), and raise an Exception with a telling message when
 * they cannot. init() names a path in a fresh temporary directory without creating the file; a
 * test then writes it through writeIni() and calls the readers, with failure() turning an
 * exception into its message. The file name is static state that outlives a test, so cleanup()
 * clears it each time.
 */
#include "Exception.h"
#include "WebSettings.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

class tst_WebSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void readsHostAndPort();
    void rereadsAfterTheFileChanges();
    void badSettingsRaise_data();
    void badSettingsRaise();
    void missingFileRaises();
    void unnamedFileRaises();

private:
    void writeIni(const QByteArray &content);
    static QString failure(const std::function<void()> &call);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    // Counts over the whole run, not per test: init() leaves it alone, so a later write carries a
    // later file time.
    int m_writes = 0;
};

void tst_WebSettings::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(QStringLiteral("shell.ini"));
    WebSettings::setSettingsFile(m_path);
}

void tst_WebSettings::cleanup()
{
    // The name is cleared before the directory goes, so the settings never point at a removed
    // file.
    WebSettings::setSettingsFile(QString());
    m_dir.reset();
}

void tst_WebSettings::writeIni(const QByteArray &content)
{
    QFile file(m_path);
    // QVERIFY and QCOMPARE return from this helper, not from the test that called it, so the
    // caller runs on after a failure recorded here.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
    QVERIFY(file.flush());
    // QSettings sees a change by the file's time and size: give each write its own second, as edits
    // made by hand have, even when two writes of equal size fall in the same millisecond here.
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(++m_writes),
                             QFileDevice::FileModificationTime));
}

// The message of the Exception that call raises; a null string when it raises none.
QString tst_WebSettings::failure(const std::function<void()> &call)
{
    try {
        call();
    } catch (const Exception &e) {
        return e.Message();
    }
    return QString();
}

void tst_WebSettings::readsHostAndPort()
{
    writeIni("[Database]\nDriver=QSQLITE\n[AppServer]\nHost=127.0.0.1\nPort=21101\n");
    QCOMPARE(WebSettings::settingsFile(), m_path);
    QCOMPARE(WebURL(), QStringLiteral("127.0.0.1"));
    QCOMPARE(WebPort(), 21101);
}

void tst_WebSettings::rereadsAfterTheFileChanges()
{
    writeIni("[AppServer]\nHost=127.0.0.1\nPort=21101\n");
    QCOMPARE(WebPort(), 21101);
    writeIni("[AppServer]\nHost=localhost\nPort=40000\n");
    QCOMPARE(WebURL(), QStringLiteral("localhost"));
    QCOMPARE(WebPort(), 40000);
    // The port was good a moment ago; with its line gone the reader must raise, not answer the
    // earlier 40000.
    writeIni("[AppServer]\nHost=localhost\n");
    QVERIFY(!failure([] { WebPort(); }).isNull());
}

void tst_WebSettings::badSettingsRaise_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("askPort");
    QTest::addColumn<QString>("expected");

    // arg() fills the lowest-numbered marker, so arg("Port") replaces %1 and leaves %2 for the
    // file path. The path cannot go in here, because this slot runs before init() picks the
    // directory for a row; badSettingsRaise() adds it.
    const QString absent = QStringLiteral("Configuração ausente: [AppServer] %1 em %2.");
    const QString invalid = QStringLiteral("\"%1\" ([AppServer] Port em %2)");
    QTest::newRow("no port") << QByteArray("[AppServer]\nHost=127.0.0.1\n") << true << absent.arg("Port");
    QTest::newRow("empty port") << QByteArray("[AppServer]\nHost=h\nPort=\n") << true << absent.arg("Port");
    QTest::newRow("no host") << QByteArray("[AppServer]\nPort=1\n") << false << absent.arg("Host");
    QTest::newRow("blank host") << QByteArray("[AppServer]\nHost=   \nPort=1\n") << false
                                << absent.arg("Host");
    QTest::newRow("keys in another group")
        << QByteArray("[Server]\nHost=h\nPort=1\n") << true << absent.arg("Port");
    QTest::newRow("port not a number") << QByteArray("[AppServer]\nPort=abc\n") << true << invalid.arg("abc");
    QTest::newRow("port zero") << QByteArray("[AppServer]\nPort=0\n") << true << invalid.arg("0");
    // One above 65535, the highest port number.
    QTest::newRow("port too big") << QByteArray("[AppServer]\nPort=65536\n") << true << invalid.arg("65536");
    QTest::newRow("negative port") << QByteArray("[AppServer]\nPort=-5\n") << true << invalid.arg("-5");
    QTest::newRow("port with text") << QByteArray("[AppServer]\nPort=80x\n") << true << invalid.arg("80x");
}

void tst_WebSettings::badSettingsRaise()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, askPort);
    QFETCH(QString, expected);
    writeIni(ini);
    // The casts to void give both branches of the conditional one type, as the two readers return
    // different types.
    const QString message = failure([askPort] { askPort ? void(WebPort()) : void(WebURL()); });
    QVERIFY2(!message.isNull(), "no exception");
    QVERIFY2(message.contains(expected.arg(m_path)), qPrintable(message));
}

void tst_WebSettings::missingFileRaises()
{
    // No writeIni() came before, so the file is named but does not exist.
    const QString message = failure([] { WebURL(); });
    QVERIFY2(message.contains(QStringLiteral("não encontrado")) && message.contains(m_path),
             qPrintable(message));
    QVERIFY(!QFile::exists(m_path)); // reading must not create the file
}

void tst_WebSettings::unnamedFileRaises()
{
    WebSettings::setSettingsFile(QString());
    QVERIFY(!failure([] { WebPort(); }).isNull());
}

QTEST_GUILESS_MAIN(tst_WebSettings)
#include "tst_inhouse_websettings.moc"
