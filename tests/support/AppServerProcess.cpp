/*
 * Runs the real server program in a private temporary folder and lets a test drive it. The
 * constructor prepares the files and the database; set() and the methods built on it only fill
 * m_overrides, which writeIni() turns into appserver.ini before each launch, so a change takes
 * effect at the next start() or command(). start() first runs the program once as a command to add
 * the user, then launches it as a server and learns its port from standard output. m_stderr is
 * shared: a finished command() and a start() that sees no listening line both replace it.
 */
#include "AppServerProcess.h"

#include "TestDatabase.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>
#include <QUuid>

// Both passwords are new for each fixture; Id128 gives 32 hex digits without braces or hyphens.
AppServerProcess::AppServerProcess()
    : m_ftpPassword(QStringLiteral("pw-") + QUuid::createUuid().toString(QUuid::Id128)),
      m_userPassword(QStringLiteral("senha-") + QUuid::createUuid().toString(QUuid::Id128))
{
    TestFiles::writePrivate(passwordFile(), m_userPassword.toUtf8() + '\n');
    TestFiles::writePrivate(ftpPasswordFile(), m_ftpPassword.toUtf8() + '\n');
    QDir(m_dir.path()).mkpath(QStringLiteral("served/exports"));
    QDir(m_dir.path()).mkpath(QStringLiteral("target"));
    const QString error = TestDatabase::buildSqlite(
        path(QStringLiteral("empresa.db")), {TestDatabase::projectFile(QStringLiteral("db/schema.sql"))});
    // A constructor cannot return the error, so it is only logged and the fixture still comes into
    // being.
    if (!error.isEmpty())
        qWarning("fixture database: %s", qPrintable(error));
}

AppServerProcess::~AppServerProcess()
{
    stop();
}

QString AppServerProcess::program()
{
    return QStringLiteral(REDF_BINARY_DIR "/bin/redf-appserver");
}

void AppServerProcess::writeIni() const
{
    // QSettings writes its file at the latest when this local object is destroyed, so the INI is
    // complete before the caller launches the program.
    QSettings ini(path(QStringLiteral("appserver.ini")), QSettings::IniFormat);
    // Port 0 lets the system pick a free port, so several fixtures can run side by side; start()
    // reads back which one it was.
    const QMap<QString, QVariant> defaults{
        {QStringLiteral("Server/Host"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("Server/Port"), 0},
        {QStringLiteral("Server/MaxClients"), 8},
        {QStringLiteral("Server/Tls"), QStringLiteral("false")}, // TLS has its own tests
        {QStringLiteral("Database/Driver"), QStringLiteral("QSQLITE")},
        {QStringLiteral("Database/Name"), path(QStringLiteral("empresa.db"))},
        {QStringLiteral("Ftp/Address"), QStringLiteral("127.0.0.1:2121")},
        {QStringLiteral("Ftp/Login"), QStringLiteral("redf")},
        {QStringLiteral("Ftp/PasswordFile"), ftpPasswordFile()},
        {QStringLiteral("Ftp/Path"), QStringLiteral("exports/")},
        {QStringLiteral("Ftp/Root"), path(QStringLiteral("served"))},
        {QStringLiteral("Client/TargetDir"), targetDir()},
        {QStringLiteral("Log/File"), path(QStringLiteral("appserver.log"))},
    };
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        ini.setValue(it.key(), m_overrides.value(it.key(), it.value()));
    // Adds the overrides that have no default, such as Server/CertFile. Keys that do have one are
    // just written again with the same value.
    for (auto it = m_overrides.begin(); it != m_overrides.end(); ++it)
        ini.setValue(it.key(), it.value());
}

bool AppServerProcess::makeCertificate(const QString &folder, const QString &name)
{
    QProcess openssl;
    // With -nodes the key is written unencrypted, so the server can load it without a passphrase;
    // the file's rights are narrowed to the owner below.
    openssl.start(
        QStringLiteral("openssl"),
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
         QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
         QStringLiteral("-keyout"), folder + u'/' + name + QStringLiteral(".key"), QStringLiteral("-out"),
         folder + u'/' + name + QStringLiteral(".pem"), QStringLiteral("-days"), QStringLiteral("2"),
         QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
         QStringLiteral("subjectAltName=IP:127.0.0.1")});
    if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0)
        return false;
    return QFile::setPermissions(folder + u'/' + name + QStringLiteral(".key"),
                                 QFile::ReadOwner | QFile::WriteOwner);
}

bool AppServerProcess::useTls()
{
    if (!makeCertificate(m_dir.path(), QStringLiteral("cert")))
        return false;
    QFile::rename(path(QStringLiteral("cert.key")), path(QStringLiteral("key.pem")));
    set(QStringLiteral("Server/Tls"), QStringLiteral("true"));
    set(QStringLiteral("Server/CertFile"), certFile());
    set(QStringLiteral("Server/KeyFile"), path(QStringLiteral("key.pem")));
    return true;
}

QString AppServerProcess::useDemoData()
{
    return TestDatabase::buildSqlite(path(QStringLiteral("empresa.db")), TestDatabase::serverDemoScripts());
}

int AppServerProcess::command(const QStringList &args, const QByteArray &input, QString *output)
{
    writeIni();
    QProcess process;
    process.start(program(),
                  QStringList{QStringLiteral("--config"), path(QStringLiteral("appserver.ini"))} + args);
    process.write(input);
    // Signals end of input, so a program that reads standard input to its end does not wait for
    // more.
    process.closeWriteChannel();
    // Also false when the program could not be started. The output and m_stderr then keep their
    // old values, and destroying the local QProcess kills a child still running.
    if (!process.waitForFinished(20000))
        return -1;
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    m_stderr = QString::fromUtf8(process.readAllStandardError());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool AppServerProcess::addUser(const QString &name, const QString &password, const QString &companies)
{
    QStringList args{QStringLiteral("user"), QStringLiteral("add"), name};
    if (!companies.isEmpty())
        args << QStringLiteral("--companies") << companies;
    // The password goes through standard input, which keeps it out of the process's argument list.
    return command(args, password.toUtf8() + '\n') == 0;
}

bool AppServerProcess::start(QString &error)
{
    // Settings the server refuses fail the command too: the server's own start then tells why.
    const bool userAdded = !m_withUser || addUser(user(), password());
    const QString addError = m_stderr;
    if (m_withUser && userAdded)
        m_withUser = false; // added once, kept for a restart
    // Needed even after addUser(), which is skipped on a restart or without a user: this may be
    // the only write that carries new overrides.
    writeIni();
    m_process.setProgram(program());
    m_process.setArguments({QStringLiteral("--config"), path(QStringLiteral("appserver.ini"))});
    m_process.start();
    if (!m_process.waitForStarted(5000)) {
        error = QStringLiteral("cannot start %1: %2").arg(program(), m_process.errorString());
        return false;
    }
    const QDeadlineTimer deadline(10000);
    QByteArray out;
    while (!deadline.hasExpired()) {
        m_process.waitForReadyRead(100);
        // Output is collected because the line may arrive in pieces; it counts only once its line
        // break is there.
        out += m_process.readAllStandardOutput();
        const qsizetype at = out.indexOf("listening ");
        const qsizetype end = out.indexOf('\n', at);
        if (at >= 0 && end > at) {
            // "listening " has 10 characters. For "listening HOST:40123\n", at is 0 and end is 20,
            // so address is "HOST:40123" and the text after its last colon gives port 40123. Text
            // that is no number gives 0, which counts as failure.
            const QByteArray address = out.mid(at + 10, end - at - 10).trimmed();
            m_port = quint16(address.mid(address.lastIndexOf(':') + 1).toUInt());
            if (!userAdded)
                error = QStringLiteral("cannot add the user: ") + addError;
            return m_port != 0 && userAdded;
        }
        // A server that has exited will print nothing more, so the wait ends before the deadline.
        if (m_process.state() == QProcess::NotRunning)
            break;
    }
    m_process.waitForFinished(1000);
    m_stderr = QString::fromUtf8(m_process.readAllStandardError());
    error = QStringLiteral("no listening line; exit %1; stderr: %2").arg(m_process.exitCode()).arg(m_stderr);
    return false;
}

void AppServerProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // The server gets 5 seconds to shut down in an orderly way before it is killed.
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString AppServerProcess::logText() const
{
    return QString::fromUtf8(TestFiles::read(path(QStringLiteral("appserver.log"))));
}

int AppServerProcess::count(const QString &word) const
{
    // Word boundaries keep "connect" from matching "disconnect", and escaping makes the word
    // literal. A line counts once, however often it holds the word.
    const QRegularExpression pattern(QStringLiteral("\\b") + QRegularExpression::escape(word) +
                                     QStringLiteral("\\b"));
    int n = 0;
    const QStringList lines = logText().split(u'\n');
    for (const QString &line : lines) {
        if (pattern.match(line).hasMatch())
            ++n;
    }
    return n;
}

bool AppServerProcess::waitForCount(const QString &word, int atLeast, int timeoutMs) const
{
    // The server writes its log as it goes: look again whenever events have run, until the deadline.
    const QDeadlineTimer deadline(timeoutMs);
    while (count(word) < atLeast) {
        if (deadline.hasExpired())
            return false;
        // Lets the test's own sockets and timers in this thread go on while it waits for the
        // server's log.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}
