/*
 * Writes small ini files, loads them with ShellSettings::load and checks either the values read or
 * the error thrown. Before each row init makes a new temporary folder, and write puts the settings
 * file and the password file pg.secret there, so rows do not see each other's files. The
 * application folder is passed to load as the fixed path /app/bin, which makes the default plugin
 * path predictable.
 */
#include "Exception.h"
#include "ShellSettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Settings files in a temporary folder; a password file beside them.
class tst_ShellSettings : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void readsSettings_data();
    void readsSettings();
    void refusesBadSettings_data();
    void refusesBadSettings();

private:
    QString write(const QString &name, const QByteArray &content,
                  QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Qt Test calls this before each row. Assigning the new folder destroys the previous
// QTemporaryDir, which removes its files.
void tst_ShellSettings::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Creates or overwrites a file in the row's folder and returns its full path. A failure ends the
// program, because QVERIFY leaves by a plain return and does not fit a function that has a result.
QString tst_ShellSettings::write(const QString &name, const QByteArray &content,
                                 QFileDevice::Permissions permissions)
{
    QString path = m_dir->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    file.close();
    // Set explicitly and after the writing, so the umask does not decide the bits and a mode
    // without write access cannot stop the content from being written.
    file.setPermissions(permissions);
    return path;
}

void tst_ShellSettings::readsSettings_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("name");     // "DIR/" stands for the settings file's folder
    QTest::addColumn<QString>("password"); // what PasswordFile held
    QTest::addColumn<QString>("plugin");   // "APP/" stands for the application's folder

    // Only Name is given: the driver falls back to QSQLITE, the password stays empty and the
    // plugin path is built from the application folder. An absolute database path is kept as it
    // is.
    QTest::newRow("sqlite with defaults") << QByteArray("[Database]\nName=/data/empresa.db\n") << "QSQLITE"
                                          << "/data/empresa.db"
                                          << ""
                                          << "APP/../lib/libPkg_Dcl47213.so";
    QTest::newRow("relative paths are relative to the file")
        << QByteArray("[Database]\nName=empresa.db\n[Plugin]\nPath=lib/p.so\n") << "QSQLITE"
        << "DIR/empresa.db"
        << ""
        << "DIR/lib/p.so";
    // For QPSQL the name is a database on a server, so it stays "redf" and gets no folder in
    // front, unlike the SQLite file name above.
    QTest::newRow("postgres with password file")
        << QByteArray("[Database]\nDriver=QPSQL\nName=redf\nHost=127.0.0.1\nPort=5433\nUser=redf\n"
                      "PasswordFile=pg.secret\n[Plugin]\nPath=/opt/p.so\n")
        << "QPSQL"
        << "redf"
        << "s3 cret"
        << "/opt/p.so";
}

void tst_ShellSettings::readsSettings()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, driver);
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, plugin);

    // Only the first line is the password, and the blank inside it stays. The file exists for the
    // SQLite rows too, so their empty password shows that it is not picked up unless PasswordFile
    // names it.
    write("pg.secret", "s3 cret\nsecond line\n");
    const QString dir = m_dir->path();
    const ShellSettings settings = ShellSettings::load(write("shell.ini", ini), "/app/bin");
    QCOMPARE(settings.database.driver, driver);
    QCOMPARE(settings.database.name, QString(name).replace("DIR", dir));
    QCOMPARE(settings.database.password, password);
    // With /app/bin as the application folder, APP/../lib/ is expected as /app/lib/, so load must
    // return the path with the ".." already resolved.
    QCOMPARE(settings.pluginPath, QString(plugin).replace("APP/..", "/app").replace("DIR", dir));
    if (driver == "QPSQL") {
        QCOMPARE(settings.database.host, "127.0.0.1");
        QCOMPARE(settings.database.port, 5433);
        QCOMPARE(settings.database.user, "redf");
    }
}

void tst_ShellSettings::refusesBadSettings_data()
{
    QTest::addColumn<QByteArray>("ini");        // empty: no settings file at all
    QTest::addColumn<int>("secretPermissions"); // of pg.secret
    QTest::addColumn<QString>("reason");

    const int owner = int(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray pg = "[Database]\nDriver=QPSQL\nName=redf\nPasswordFile=pg.secret\n";
    QTest::newRow("no settings file") << QByteArray() << owner << "Arquivo de configuração não encontrado";
    QTest::newRow("no database name")
        << QByteArray("[Database]\nDriver=QSQLITE\n") << owner << "Configuração ausente: [Database] Name";
    QTest::newRow("unknown driver") << QByteArray("[Database]\nDriver=QMYSQL\nName=x\n") << owner
                                    << "não suportado";
    // A value that cannot be read stops the shell, naming the file, section, key and value; the rows of
    // each section's own values are its reader's (tests/libs/settings).
    QTest::newRow("database port out of range")
        << QByteArray("[Database]\nDriver=QPSQL\nName=x\nPort=70000\n") << owner
        << "shell.ini, seção [Database], chave Port: \"70000\" (esperado um número inteiro de 1 a 65535)";
    // Everything after the first = is one value, here "15  ResponseTimeoutSec=60", which is not a
    // number. The error quotes it whole, so the user can see the second key that slipped into it.
    QTest::newRow("several keys on one line")
        << QByteArray("[Database]\nName=x.db\n[Ftp]\nConnectTimeoutSec=15  ResponseTimeoutSec=60\n") << owner
        << "seção [Ftp], chave ConnectTimeoutSec: \"15  ResponseTimeoutSec=60\"";
    QTest::newRow("application server port not a number")
        << QByteArray("[Database]\nName=x.db\n[AppServer]\nHost=127.0.0.1\nPort=porta\n") << owner
        << "seção [AppServer], chave Port: \"porta\"";
    QTest::newRow("password file readable by the group")
        << pg << int(owner | QFileDevice::ReadGroup) << "pode ser acessado por outros usuários";
    QTest::newRow("password file readable by others")
        << pg << int(owner | QFileDevice::ReadOther) << "pode ser acessado por outros usuários";
    QTest::newRow("password file missing")
        << QByteArray("[Database]\nDriver=QPSQL\nName=redf\nPasswordFile=none\n") << owner
        << "shell.ini: arquivo de senha não encontrado: ";
}

void tst_ShellSettings::refusesBadSettings()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, secretPermissions);
    QFETCH(QString, reason);

    write("pg.secret", "topsecret\n", QFileDevice::Permissions(secretPermissions));
    // An empty ini stands for a missing file: the path points into the folder, but nothing is
    // written there.
    const QString path = ini.isEmpty() ? m_dir->filePath("absent.ini") : write("shell.ini", ini);
    try {
        ShellSettings::load(path, "/app/bin");
        QFAIL("loaded");
    } catch (const Exception &error) {
        QVERIFY2(error.Message().contains(reason), qPrintable(error.Message()));
        // The message may name the password file but must not quote what is in it.
        QVERIFY(!error.Message().contains("topsecret"));
    }
}

QTEST_APPLESS_MAIN(tst_ShellSettings)
#include "tst_shell_settings.moc"
