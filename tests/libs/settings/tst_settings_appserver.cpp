/*
 * Checks how an [AppServer] section becomes an AppServerSettings by two routes: read throws a
 * SettingsError at a bad value, while readKeepingDefaults notes it in unreadable and carries on.
 * For each test or table row, init makes a new temporary folder, write puts a shell.ini there, and
 * a SettingsReader on that file is passed to one route or both. The folder in m_dir is the state
 * the methods share, so it has to exist before write runs. Default time-outs are compared with a
 * default-constructed object, so changing them needs no change here.
 */
#include "AppServerSettings.h"
#include "SettingsError.h"
#include "SettingsReader.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// [AppServer] files written into a temporary folder: read strictly for the shell's start-up check, and
// keeping defaults for the connection, which reads the file again after the user may have edited it.
class tst_AppServerSettings : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this slot by its name before each test function and each data row.
    void init();
    void readsTheSection();
    void missingKeysKeepTheirDefaults();
    void acceptsFingerprintsAsWritten_data();
    void acceptsFingerprintsAsWritten();
    void valuesThatCannotBeRead_data();
    void valuesThatCannotBeRead();

private:
    QString write(const QByteArray &content);
    // Owns the folder: replacing the pointer deletes the previous folder with its files, so no row
    // sees the file of an earlier one.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_AppServerSettings::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QString tst_AppServerSettings::write(const QByteArray &content)
{
    QString path = m_dir->filePath("shell.ini");
    QFile file(path);
    // QVERIFY returns without a value and so does not fit a function that returns a QString;
    // qFatal stops the run instead. The file is closed when the function returns, so the content
    // is on disk before a reader opens the path.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void tst_AppServerSettings::readsTheSection()
{
    const QByteArray pin(64, 'a');
    const SettingsReader ini(write("[AppServer]\nHost=127.0.0.1\nPort=21101\nConnectTimeoutMs=1234\n"
                                   "CallTimeoutMs=5678\nUser=ana\nPasswordFile=ana.secret\nTls=off\n"
                                   "CaFile=/etc/redf/ca.pem\nFingerprint=" +
                                   pin + "\n"));
    // A file without faults must give the same result by both routes, and neither may list
    // anything as unreadable.
    for (const AppServerSettings &s :
         {AppServerSettings::read(ini), AppServerSettings::readKeepingDefaults(ini)}) {
        QCOMPARE(s.host, "127.0.0.1");
        QCOMPARE(s.port, 21101);
        QCOMPARE(s.connectTimeoutMs, 1234);
        QCOMPARE(s.callTimeoutMs, 5678);
        QCOMPARE(s.user, "ana");
        QCOMPARE(s.passwordFile, m_dir->filePath("ana.secret")); // from the file's folder
        QVERIFY(!s.tls);
        QCOMPARE(s.caFile, "/etc/redf/ca.pem");
        QCOMPARE(s.fingerprint, QString::fromLatin1(pin));
        QVERIFY(s.unreadable.isEmpty());
    }
}

void tst_AppServerSettings::missingKeysKeepTheirDefaults()
{
    // The whole section is absent, which is no error even for the strict read.
    const AppServerSettings s = AppServerSettings::read(SettingsReader(write("[Database]\nName=x.db\n")));
    const AppServerSettings defaults;
    QCOMPARE(s.host, QString());
    // Port 0 marks a port that is not set; a written 0 is refused, as the table of unreadable
    // values shows.
    QCOMPARE(s.port, 0);
    QCOMPARE(s.connectTimeoutMs, defaults.connectTimeoutMs);
    QCOMPARE(s.callTimeoutMs, defaults.callTimeoutMs);
    QVERIFY(s.tls); // on unless turned off
    QCOMPARE(s.passwordFile, QString());
    QCOMPARE(s.caFile, QString());
    QCOMPARE(s.fingerprint, QString());
}

void tst_AppServerSettings::acceptsFingerprintsAsWritten_data()
{
    QTest::addColumn<QByteArray>("written");
    // The 64 digits become 32 bytes of 0xCC. toHex() gives the 64 digits back, and toHex(':')
    // gives 95 characters, with a colon between pairs.
    const QByteArray digest = QByteArray::fromHex(QByteArray(64, 'c'));
    QTest::newRow("lower case") << digest.toHex();
    QTest::newRow("upper case with colons") << digest.toHex(':').toUpper();
    QTest::newRow("spaces between pairs") << digest.toHex(' ');
}

void tst_AppServerSettings::acceptsFingerprintsAsWritten()
{
    QFETCH(QByteArray, written);
    const AppServerSettings s =
        AppServerSettings::read(SettingsReader(write("[AppServer]\nFingerprint=" + written + "\n")));
    // The field keeps the text as the user wrote it; case and separators are evened out only by
    // normalizedFingerprint, so fingerprints must be compared through it.
    QCOMPARE(s.fingerprint, QString::fromLatin1(written));
    QCOMPARE(AppServerSettings::normalizedFingerprint(s.fingerprint), QString(64, u'c'));
}

void tst_AppServerSettings::valuesThatCannotBeRead_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("reason");

    const QString port = QStringLiteral("esperado um número inteiro de 1 a 65535");
    const QString timeout = QStringLiteral("esperado um número inteiro de 1 a 2147483647");
    const QString sha256 = QStringLiteral("esperado o SHA-256 do certificado, 64 dígitos hexadecimais");
    QTest::newRow("port not a number") << "Port"
                                       << "porta" << port;
    QTest::newRow("port zero") << "Port"
                               << "0" << port;
    QTest::newRow("port too big") << "Port"
                                  << "65536" << port;
    QTest::newRow("port with text") << "Port"
                                    << "80x" << port;
    // In an INI file the value runs to the end of the line, so all of this belongs to Port and
    // Host is never set.
    QTest::newRow("README line copied whole") << "Port"
                                              << "211  Host=127.0.0.1" << port;
    QTest::newRow("negative call time-out") << "CallTimeoutMs"
                                            << "-3" << timeout;
    QTest::newRow("connect time-out not a number") << "ConnectTimeoutMs"
                                                   << "dez" << timeout;
    QTest::newRow("Tls=maybe")
        << "Tls"
        << "maybe"
        << "esperado true, yes, on ou 1 para sim, false, no, off ou 0 para não, em maiúsculas ou minúsculas";
    QTest::newRow("fingerprint too short") << "Fingerprint"
                                           << "AB:CD" << sha256;
    // 66 digits make 33 whole bytes, so it is the length that is wrong and not an odd digit count.
    QTest::newRow("fingerprint too long") << "Fingerprint" << QString(66, u'a') << sha256;
    // 63 digits and a g have the right length, so only the check of the digits can refuse this
    // one.
    QTest::newRow("fingerprint not hexadecimal") << "Fingerprint" << QString(63, u'a') + u'g' << sha256;
}

// Strictly the value stops the reading with its file, section, key and value; keeping defaults only that
// key keeps its default, and the rest of the section is still read.
void tst_AppServerSettings::valuesThatCannotBeRead()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, reason);
    const QString file = write(("[AppServer]\nUser=ana\n" + key + u'=' + value + u'\n').toUtf8());
    const SettingsReader ini(file);
    try {
        AppServerSettings::read(ini);
        // Reached only if read did not throw.
        QFAIL("read");
    } catch (const SettingsError &error) {
        QCOMPARE(error.text(), SettingsReader::valueError(file, "AppServer", key, value, reason));
    }

    // The same reader serves again after the strict read threw, so a failed read must not spoil
    // it.
    const AppServerSettings kept = AppServerSettings::readKeepingDefaults(ini);
    const AppServerSettings defaults;
    QCOMPARE(kept.unreadable, (QHash<QString, QString>{{key, value}}));
    // Each row spoils one of these five keys and leaves the other four out, so all five must equal
    // the defaults.
    QCOMPARE(kept.port, defaults.port);
    QCOMPARE(kept.connectTimeoutMs, defaults.connectTimeoutMs);
    QCOMPARE(kept.callTimeoutMs, defaults.callTimeoutMs);
    QCOMPARE(kept.tls, defaults.tls);
    QCOMPARE(kept.fingerprint, defaults.fingerprint);
    QCOMPARE(kept.user, "ana");
}

QTEST_APPLESS_MAIN(tst_AppServerSettings)
#include "tst_settings_appserver.moc"
