/*
 * Runs the application server as a child process for tests, with its folders, password file and
 * SQLite database prepared under m_dir by the constructor. start() writes the INI file from
 * defaults and overrides, launches the program and waits for the line on standard output that
 * tells the port, which it keeps in m_port. Overrides therefore have to be set before start().
 * stop() ends the process and is also called by the destructor.
 */
#include "AppServerProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace {

bool createDatabase(const QString &file, QString &error)
{
    QFile schema(QStringLiteral(REDF_SOURCE_DIR "/db/schema.sql"));
    if (!schema.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read db/schema.sql");
        return false;
    }
    QString sql;
    // Comment lines go first, because a semicolon inside one would cut a statement in two below.
    // The split knows no quoting, so the schema must hold no semicolon inside a literal or a
    // trigger body.
    for (const QString &line : QString::fromUtf8(schema.readAll()).split(u'\n'))
        if (!line.trimmed().startsWith(QStringLiteral("--")))
            sql += line + u'\n';
    const QString name = QStringLiteral("fixture-") + QUuid::createUuid().toString();
    bool ok = true;
    {
        // The connection and its queries live in this block, because removeDatabase() below needs
        // them gone before it drops the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        ok = db.open();
        for (const QString &statement : sql.split(u';')) {
            if (!ok || statement.trimmed().isEmpty())
                continue;
            QSqlQuery query(db);
            ok = query.exec(statement);
            if (!ok)
                error = query.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace

AppServerProcess::AppServerProcess()
    : m_ftpPassword(QStringLiteral("pw-") + QUuid::createUuid().toString(QUuid::Id128))
{
    QDir(m_dir.path()).mkpath(QStringLiteral("served/exports"));
    QDir(m_dir.path()).mkpath(QStringLiteral("target"));
    QFile secret(ftpPasswordFile());
    if (secret.open(QIODevice::WriteOnly)) {
        secret.write(m_ftpPassword.toUtf8() + '\n');
        secret.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    QString error;
    if (!createDatabase(path(QStringLiteral("empresa.db")), error))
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
    QSettings ini(path(QStringLiteral("appserver.ini")), QSettings::IniFormat);
    // Port 0 lets the system choose a free port, which start() reads back from the server's
    // output.
    const QMap<QString, QVariant> defaults{
        {QStringLiteral("Server/Host"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("Server/Port"), 0},
        {QStringLiteral("Server/MaxClients"), 8},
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
    // Adds overrides for keys that have no default; the others are only written again with the
    // same value.
    for (auto it = m_overrides.begin(); it != m_overrides.end(); ++it)
        ini.setValue(it.key(), it.value());
}

bool AppServerProcess::start(QString &error)
{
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
        out += m_process.readAllStandardOutput();
        const qsizetype at = out.indexOf("listening ");
        const qsizetype end = out.indexOf('\n', at);
        if (at >= 0 && end > at) {
            const QByteArray address = out.mid(at + 10, end - at - 10).trimmed();
            m_port = quint16(address.mid(address.lastIndexOf(':') + 1).toUInt());
            return m_port != 0;
        }
        // Tested after reading, so a line printed just before the exit still counts.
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
    // Makes a second call harmless, as when a test stops the server before the destructor does.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString AppServerProcess::logText() const
{
    QFile file(path(QStringLiteral("appserver.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
