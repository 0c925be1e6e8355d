/*
 * Checks the reading of settings files from single values up to the whole server configuration.
 * Most tests write an INI file into the temporary folder that init renews, open it through
 * SettingsReader, directly or by way of FtpSettings, DatabaseSettings or ServerSettings, and
 * compare either the values or the text of the error. The readers report a fault by throwing
 * SettingsError, whereas ServerSettings::load returns no value and fills an error string. The
 * error texts are part of what is tested, so rewording a message means changing the tables here.
 */
#include "DatabaseSettings.h"
#include "FtpSettings.h"
#include "SecretFile.h"
#include "ServerSettings.h"
#include "SettingsError.h"
#include "SettingsReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include <functional>

namespace {

using Read = std::function<void(const SettingsReader &)>;

} // namespace

// A column of a test table needs a type known to Qt's meta-type system. The macro specialises a
// template of Qt's, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Read)

// Settings files written into a temporary folder.
class tst_SettingsReader : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void readsValues();
    void refusesValues_data();
    void refusesValues();
    void refusesMissingFile();
    void refusesWhatNoReadAskedFor_data();
    void refusesWhatNoReadAskedFor();
    void ftpSettingsRefuseWhatTheyCannotRead_data();
    void ftpSettingsRefuseWhatTheyCannotRead();
    void readsSecretFiles_data();
    void readsSecretFiles();
    void serverPathsAreRelativeToTheSettingsFile();
    void serverRefusesWhatItCannotRead_data();
    void serverRefusesWhatItCannotRead();

private:
    // The name may lead into a subfolder, as in conf/ftp.secret, but that folder must exist
    // already, since QFile does not create it.
    QString write(const QString &name, const QByteArray &content);
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_SettingsReader::init()
{
    // Replacing the pointer removes the previous folder, so each test and each data row starts
    // with an empty one.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QString tst_SettingsReader::write(const QString &name, const QByteArray &content)
{
    QString path = m_dir->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void tst_SettingsReader::readsValues()
{
    // The blanks around 8080 are deliberate: they must be dropped before the number is parsed.
    const SettingsReader ini(write("a.ini",
                                   "[S]\nPort= 8080 \nBig=4294967296\nOn=TRUE\nOff=no\nEmpty=\nList=a, b\n"
                                   "Relative=sub/x.db\nAbsolute=/data/x.db\n"));
    QCOMPARE(ini.integer("S", "Port", 1, 1, 65535), 8080);
    // 4294967296 is 2 to the power of 32, one past what 32 bits can hold, so a detour through int
    // would lose it.
    QCOMPARE(ini.integer64("S", "Big", 1, 1, Q_INT64_C(1) << 40), 4294967296);
    QCOMPARE(ini.integer("S", "Absent", 7, 1, 10), 7);
    // A key without a value counts as absent and gives the default, not an error.
    QCOMPARE(ini.integer("S", "Empty", 7, 1, 10), 7);
    // The default passed here and in the next check is the opposite of what the file says, so a
    // read that fell back to it would fail.
    QCOMPARE(ini.boolean("S", "On", false), true);
    QCOMPARE(ini.boolean("S", "Off", true), false);
    QCOMPARE(ini.boolean("S", "Absent", true), true);
    QCOMPARE(ini.text("S", "List"), "a, b"); // an unquoted comma is still text
    // A relative path starts at the folder of the settings file, whatever the current directory
    // is.
    QCOMPARE(ini.path("S", "Relative"), m_dir->path() + "/sub/x.db");
    QCOMPARE(ini.path("S", "Absolute"), "/data/x.db");
    // Without a default an absent path stays empty. It must not turn into the settings folder,
    // which is what the default "." gives in the next check.
    QCOMPARE(ini.path("S", "Absent"), QString());
    QCOMPARE(ini.path("S", "Absent", "."), m_dir->path());
}

void tst_SettingsReader::refusesValues_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<Read>("read");
    QTest::addColumn<QString>("reason");
    // The results of these reads are dropped because only the exception matters. Every row writes
    // K, so the defaults do not come into play.
    const Read port = [](const SettingsReader &ini) { ini.integer("S", "K", 0, 1, 65535); };
    const Read timeout = [](const SettingsReader &ini) { ini.integer("S", "K", 10, 1, 1000); };
    const Read flag = [](const SettingsReader &ini) { ini.boolean("S", "K", true); };
    QTest::newRow("port not a number") << QByteArray("porta") << port << "de 1 a 65535";
    QTest::newRow("port too large") << QByteArray("70000") << port << "de 1 a 65535";
    // The number is valid but does not fit an int; the user must still be told the range and not
    // get a truncated value.
    QTest::newRow("past the range of int") << QByteArray("4294967296") << port << "de 1 a 65535";
    // A parser that stopped at the first character that is not a digit would accept 5432 here and
    // silently lose the user name.
    QTest::newRow("several keys on one line") << QByteArray("5432  User=redf") << port << "de 1 a 65535";
    QTest::newRow("negative time-out") << QByteArray("-3") << timeout << "de 1 a 1000";
    QTest::newRow("fraction") << QByteArray("1.5") << timeout << "de 1 a 1000";
    QTest::newRow("Epsv=maybe") << QByteArray("maybe") << flag
                                << "esperado true, yes, on ou 1 para sim, false, no, off ou 0 para não";
}

void tst_SettingsReader::refusesValues()
{
    QFETCH(QByteArray, value);
    QFETCH(Read, read);
    QFETCH(QString, reason);
    const QString file = write("a.ini", "[S]\nK=" + value + "\n");
    const SettingsReader ini(file);
    try {
        read(ini);
        // Reached only when the value was accepted without an exception.
        QFAIL("read");
    } catch (const SettingsError &error) {
        // The file, the section, the key and the value, so the user can find and mend it.
        const QString expected = QStringLiteral("Valor inválido em %1, seção [S], chave K: \"%2\"")
                                     .arg(file, QString::fromUtf8(value));
        // The start of the message is fixed and the reason only has to occur in it, so the wording
        // between them is free to change.
        QVERIFY2(error.text().startsWith(expected), qPrintable(error.text()));
        QVERIFY2(error.text().contains(reason), qPrintable(error.text()));
    }
}

void tst_SettingsReader::refusesMissingFile()
{
    QVERIFY_THROWS_EXCEPTION(SettingsError, SettingsReader(m_dir->filePath("absent.ini")));
    // The path exists, so a check for existence alone would let the folder through.
    QVERIFY_THROWS_EXCEPTION(SettingsError, SettingsReader(m_dir->path())); // a folder
}

// The reads below ask for [Server] Port and Host and [Ftp] Login; [Ftp] Path is known without a read.
void tst_SettingsReader::refusesWhatNoReadAskedFor_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("refused"); // after the file's name; empty: accepted
    // No read asks for Path; it is accepted because the test passes Ftp/Path to rejectUnknown.
    QTest::newRow("only known keys") << QByteArray("[Server]\nPort=1\n[Ftp]\nLogin=a\nPath=p/\n")
                                     << QString();
    // An empty value reads like an absent key, yet the key itself is still recognised and not
    // refused.
    QTest::newRow("a known key left empty") << QByteArray("[Server]\nHost=\n") << QString();
    QTest::newRow("one letter missing")
        << QByteArray("[Server]\nPrt=3\n") << ", seção [Server]: Prt (quis dizer Port?).";
    // Key names are matched with their letter case, so port is not Port, only close enough to be
    // suggested.
    QTest::newRow("another letter case")
        << QByteArray("[Server]\nport=3\n") << ", seção [Server]: port (quis dizer Port?).";
    QTest::newRow("two letters swapped")
        << QByteArray("[Ftp]\nLgoin=a\n") << ", seção [Ftp]: Lgoin (quis dizer Login?).";
    // Without a similar name the message ends after the key and makes no suggestion.
    QTest::newRow("nothing close") << QByteArray("[Server]\nCompressao=9\n")
                                   << ", seção [Server]: Compressao.";
    // Known keys belong to their section: Port is known in [Server] only, and it is not offered as
    // a suggestion across sections.
    QTest::newRow("a key of another section") << QByteArray("[Ftp]\nPort=21\n") << ", seção [Ftp]: Port.";
    QTest::newRow("misspelt section")
        << QByteArray("[Sever]\nPort=1\n") << ": [Sever] (quis dizer [Server]?).";
    // Keys ahead of the first section header are reported as section [General], although the file
    // has no such header.
    QTest::newRow("a key before any section") << QByteArray("Port=1\n[Server]\nPort=1\n") << ": [General].";
}

void tst_SettingsReader::refusesWhatNoReadAskedFor()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, refused);
    const QString file = write("a.ini", content);
    const SettingsReader ini(file);
    // The reader remembers which keys it was asked for, so every read has to come before
    // rejectUnknown; a key read later would be refused as unknown. The values themselves do not
    // matter here.
    ini.integer("Server", "Port", 0, 0, 65535);
    ini.text("Server", "Host");
    ini.text("Ftp", "Login");
    try {
        ini.rejectUnknown({"Ftp/Path"});
        QVERIFY2(refused.isEmpty(), "accepted");
    } catch (const SettingsError &error) {
        QVERIFY2(!refused.isEmpty(), qPrintable(error.text()));
        // The first character of the expected text tells the two messages apart. ": [Sever]..."
        // follows the file name in the one about a section, and ", seção [Ftp]..." in the one
        // about a key.
        const QString kind = refused.startsWith(u':') ? "Seção desconhecida em " : "Chave desconhecida em ";
        QCOMPARE(error.text(), kind + file + refused);
    }
}

void tst_SettingsReader::ftpSettingsRefuseWhatTheyCannotRead_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("Epsv=maybe") << QByteArray("Epsv=maybe");
    QTest::newRow("zero time-out") << QByteArray("ConnectTimeoutSec=0");
    QTest::newRow("negative time-out") << QByteArray("ResponseTimeoutSec=-3");
    // All the text after the first equals sign, "15  ResponseTimeoutSec=60", is the value of
    // ConnectTimeoutSec.
    QTest::newRow("README line copied whole") << QByteArray("ConnectTimeoutSec=15  ResponseTimeoutSec=60");
    // The messages are in Portuguese, but the values are not: sim is not among the accepted words
    // for yes.
    QTest::newRow("RequireTls=sim") << QByteArray("RequireTls=sim");
    QTest::newRow("zero speed floor") << QByteArray("MinSpeedBytesPerSec=0");
    QTest::newRow("negative archive cap") << QByteArray("MaxArchiveBytes=-1");
}

void tst_SettingsReader::ftpSettingsRefuseWhatTheyCannotRead()
{
    QFETCH(QByteArray, line);
    const QString file = write("shell.ini", "[Ftp]\n" + line + "\n");
    try {
        FtpSettings::fromIni(file);
        QFAIL("read");
    } catch (const SettingsError &error) {
        // The key ends at the first equals sign, so the row with two of them still expects
        // ConnectTimeoutSec.
        const QString key = QString::fromUtf8(line.left(line.indexOf('=')));
        // The colon and blank after the key keep a longer key with the same beginning from
        // matching.
        QVERIFY2(error.text().contains(file + ", seção [Ftp], chave " + key + ": "),
                 qPrintable(error.text()));
    }
}

void tst_SettingsReader::readsSecretFiles_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<int>("permissions");
    QTest::addColumn<QString>("secret");  // when read
    QTest::addColumn<QString>("refusal"); // empty: read

    const int owner = int(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QTest::newRow("first line only") << QByteArray("s3gr3do\nsecond\n") << owner << "s3gr3do"
                                     << "";
    QTest::newRow("CRLF line end") << QByteArray("s3gr3do\r\n") << owner << "s3gr3do"
                                   << "";
    QTest::newRow("no line end") << QByteArray("s3gr3do") << owner << "s3gr3do"
                                 << "";
    QTest::newRow("missing") << QByteArray() << owner << ""
                             << "arquivo de senha não encontrado: ";
    QTest::newRow("group may read") << QByteArray("s3gr3do\n") << int(owner | QFileDevice::ReadGroup) << ""
                                    << "pode ser acessado por outros usuários";
    // Any access for others is refused just as for the group. This row looks at another part of
    // the message, the command that mends the permissions.
    QTest::newRow("others may write") << QByteArray("s3gr3do\n") << int(owner | QFileDevice::WriteOther) << ""
                                      << "(chmod 600 ";
    // With no rights for group or others, the permission check has nothing to object to, so the
    // refusal must come from failing to read.
    QTest::newRow("owner may not read") << QByteArray("s3gr3do\n") << int(QFileDevice::WriteOwner) << ""
                                        << "não foi possível ler o arquivo de senha";
}

void tst_SettingsReader::readsSecretFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(int, permissions);
    QFETCH(QString, secret);
    QFETCH(QString, refusal);

    // Only the reason for the unreadable file contains "ler", so the other rows still run as root.
    if (refusal.contains(QLatin1String("ler")) && ::geteuid() == 0)
        QSKIP("root reads a file whatever its permissions");
    const QString path = m_dir->filePath("db.secret");
    if (!content.isEmpty()) {
        write("db.secret", content);
        // Permissions are set after writing, because the mode of a new file depends on the umask
        // and could already be too open.
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions(permissions)));
    }
    // PasswordFile is relative and the INI file lies in the same folder, so it names the very file
    // that path points to.
    const QString ini = write("shell.ini", "[Database]\nDriver=QPSQL\nName=redf\nPasswordFile=db.secret\n");
    try {
        // For a refused file this line throws and the next one is not reached, which is why
        // DatabaseSettings gets a try block of its own further down.
        QCOMPARE(SecretFile::read(path), secret);
        QCOMPARE(DatabaseSettings::read(SettingsReader(ini)).password, secret);
        QVERIFY2(refusal.isEmpty(), "read a secret file that should be refused");
    } catch (const SettingsError &refused) {
        QVERIFY2(!refusal.isEmpty(), qPrintable(refused.text()));
        QVERIFY2(refused.text().contains(refusal), qPrintable(refused.text()));
        // A refusal must not quote the password, even when the file could be read.
        QVERIFY(!refused.text().contains(QLatin1String("s3gr3do")));
    }
    // The settings reader names the section, the key and the settings file around the reason.
    if (!refusal.isEmpty()) {
        try {
            DatabaseSettings::read(SettingsReader(ini));
            QFAIL("read a database password that should be refused");
        } catch (const SettingsError &refused) {
            QVERIFY2(refused.text().startsWith(QStringLiteral("[Database] PasswordFile em ") + ini),
                     qPrintable(refused.text()));
            QVERIFY2(refused.text().contains(refusal), qPrintable(refused.text()));
        }
    }
}

void tst_SettingsReader::serverPathsAreRelativeToTheSettingsFile()
{
    // Creates conf and served in one step. It must come first, because the files below are written
    // into conf.
    QDir(m_dir->path()).mkpath("conf/served");
    write("conf/ftp.secret", "segredo\n");
    // Without this the usual umask may leave the file readable by the group, and load would refuse
    // it.
    QFile::setPermissions(m_dir->filePath("conf/ftp.secret"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString file =
        write("conf/appserver.ini", "[Server]\nTls=false\n[Database]\nName=empresa.db\n"
                                    "[Ftp]\nAddress=127.0.0.1:21\nLogin=redf\nPasswordFile=ftp.secret\n"
                                    "Path=exports/\nRoot=served\n"
                                    "[Client]\nTargetDir=../target\n[Log]\nFile=server.log\n");
    // Started from another folder: the paths still start at the settings file's.
    const QString before = QDir::currentPath();
    // The current directory belongs to the whole process, so it must be put back afterwards.
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
    QString error;
    const std::optional<ServerSettings> settings = ServerSettings::load(file, error);
    // Restored before the result is checked, since a failing QVERIFY2 leaves the function at once
    // and would keep later tests in the wrong folder.
    QDir::setCurrent(before);
    QVERIFY2(settings, qPrintable(error));
    const QString conf = m_dir->path() + "/conf";
    // With no Driver key, Name is taken as a file path. Neither this file nor the target and
    // exports folders exist, so load does not require them.
    QCOMPARE(settings->database.name, conf + "/empresa.db");
    QCOMPARE(settings->ftpRoot, conf + "/served");
    // The local folder is Root joined with the remote path, without the trailing slash:
    // conf/served and exports/ give conf/served/exports.
    QCOMPARE(settings->exportFolder(), conf + "/served/exports");
    QCOMPARE(settings->ftpPath, "exports/"); // remote: left as written
    // The parent step is resolved, so conf/../target becomes target next to conf.
    QCOMPARE(settings->targetDir, m_dir->path() + "/target");
    QCOMPARE(settings->logFile, conf + "/server.log");
    QCOMPARE(settings->ftpPassword, "segredo");
}

void tst_SettingsReader::serverRefusesWhatItCannotRead_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("reason");
    QTest::newRow("port not a number") << QByteArray("[Server]\nPort=porta\n[Database]\nName=x.db\n")
                                       << "seção [Server], chave Port: \"porta\"";
    // The rest of the line belongs to Host, so the error must name Host and quote the swallowed
    // Port as part of its value.
    QTest::newRow("README line copied whole")
        << QByteArray("[Server]\nHost=127.0.0.1  Port=5000\n[Database]\nName=x.db\n")
        << "seção [Server], chave Host: \"127.0.0.1  Port=5000\"";
    QTest::newRow("README database line copied whole")
        << QByteArray("[Database]\nName=x.db\nPort=5432  User=redf\n")
        << "seção [Database], chave Port: \"5432  User=redf\"";
    // Host takes an IP address only; a name is refused and not looked up.
    QTest::newRow("host not an address")
        << QByteArray("[Server]\nHost=servidor\n[Database]\nName=x.db\n")
        << "seção [Server], chave Host: \"servidor\" (esperado um endereço IP";
    QTest::newRow("no clients") << QByteArray("[Server]\nMaxClients=0\n[Database]\nName=x.db\n")
                                << "seção [Server], chave MaxClients: \"0\"";
    // A required key that is absent has its own message, because there is no value to quote.
    QTest::newRow("no database name")
        << QByteArray("[Server]\nPort=0\n") << "Configuração ausente: [Database] Name";
    QTest::newRow("unknown database driver")
        << QByteArray("[Database]\nDriver=QMYSQL\nName=x\n")
        << "seção [Database], chave Driver: \"QMYSQL\" (driver não suportado";
    // The expected text starts with the name of the settings file, so the row also checks that the
    // message says where the bad PasswordFile is written.
    QTest::newRow("password file missing") << QByteArray("[Database]\nName=x.db\n[Ftp]\nPasswordFile=none\n")
                                           << "appserver.ini: arquivo de senha não encontrado: ";
}

void tst_SettingsReader::serverRefusesWhatItCannotRead()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, reason);
    QString error;
    // load must turn a SettingsError into the error text; an exception that came out of it would
    // fail the test.
    QVERIFY(!ServerSettings::load(write("appserver.ini", ini), error));
    QVERIFY2(error.contains(reason), qPrintable(error));
}

QTEST_APPLESS_MAIN(tst_SettingsReader)
#include "tst_settings_reader.moc"
