#include "AppServerProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>
#include <QUuid>

AppServerProcess::AppServerProcess() = default;

AppServerProcess::~AppServerProcess()
{
    stop();
}

bool AppServerProcess::start(const QString &databaseFile, const QString &ftpAddress, const QString &ftpRoot,
                             const QString &targetDir)
{
    const QString ini = m_dir.filePath(QStringLiteral("appserver.ini"));
    const QString secret = m_dir.filePath(QStringLiteral("ftp.secret"));
    {
        QFile file(secret);
        file.open(QIODevice::WriteOnly);
        file.write("test-secret-42\n");
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    {
        QSettings settings(ini, QSettings::IniFormat);
        settings.setValue(QStringLiteral("Server/Host"), QStringLiteral("127.0.0.1"));
        settings.setValue(QStringLiteral("Server/Port"), 0);
        settings.setValue(QStringLiteral("Server/Tls"), QStringLiteral("false"));
        settings.setValue(QStringLiteral("Database/Driver"), QStringLiteral("QSQLITE"));
        settings.setValue(QStringLiteral("Database/Name"), databaseFile);
        settings.setValue(QStringLiteral("Ftp/Address"), ftpAddress);
        settings.setValue(QStringLiteral("Ftp/Login"), QStringLiteral("redf"));
        settings.setValue(QStringLiteral("Ftp/PasswordFile"), secret);
        settings.setValue(QStringLiteral("Ftp/Path"), QStringLiteral("exports/"));
        settings.setValue(QStringLiteral("Ftp/Root"),
                          ftpRoot.isEmpty() ? m_dir.filePath(QStringLiteral("served")) : ftpRoot);
        settings.setValue(QStringLiteral("Client/TargetDir"),
                          targetDir.isEmpty() ? m_dir.filePath(QStringLiteral("target")) : targetDir);
        settings.setValue(QStringLiteral("Log/File"), m_dir.filePath(QStringLiteral("appserver.log")));
    }
    QDir(m_dir.path()).mkpath(QStringLiteral("served"));
    if (!addUser(ini))
        return false;
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->start(QStringLiteral(REDF_BINARY_DIR "/bin/redf-appserver"),
                     {QStringLiteral("--config"), ini});
    if (!m_process->waitForStarted(5000)) {
        m_error = m_process->errorString();
        return false;
    }
    static const QRegularExpression listening(QStringLiteral("listening 127\\.0\\.0\\.1:(\\d+)"));
    QByteArray out;
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        m_process->waitForReadyRead(100);
        out += m_process->readAllStandardOutput();
        const auto match = listening.match(QString::fromUtf8(out));
        if (match.hasMatch()) {
            m_port = match.captured(1).toInt();
            return true;
        }
        if (m_process->state() != QProcess::Running)
            break;
    }
    m_error = QStringLiteral("no listening line; stdout: ") + QString::fromUtf8(out) +
              QStringLiteral(" stderr: ") + QString::fromUtf8(m_process->readAllStandardError());
    return false;
}

bool AppServerProcess::addUser(const QString &ini)
{
    if (QFile::exists(passwordFile()))
        return true; // a restart keeps the user
    const QByteArray password = QUuid::createUuid().toString(QUuid::Id128).toLatin1();
    QProcess add;
    add.start(QStringLiteral(REDF_BINARY_DIR "/bin/redf-appserver"),
              {QStringLiteral("--config"), ini, QStringLiteral("user"), QStringLiteral("add"), user()});
    add.write(password + '\n');
    add.closeWriteChannel();
    if (!add.waitForFinished(20000) || add.exitCode() != 0) {
        m_error = QStringLiteral("cannot add the user: ") + QString::fromUtf8(add.readAllStandardError());
        return false;
    }
    QFile file(passwordFile());
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ||
        file.write(password + '\n') < 0) {
        m_error = QStringLiteral("cannot write ") + passwordFile();
        return false;
    }
    return true;
}

void AppServerProcess::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }
    m_process.reset();
}

QString AppServerProcess::log() const
{
    QFile file(m_dir.filePath(QStringLiteral("appserver.log")));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

int AppServerProcess::count(const QString &word) const
{
    const QRegularExpression pattern(QStringLiteral("\\b") + QRegularExpression::escape(word) +
                                     QStringLiteral("\\b"));
    int n = 0;
    const QStringList lines = log().split(u'\n');
    for (const QString &line : lines) {
        if (pattern.match(line).hasMatch())
            ++n;
    }
    return n;
}

bool AppServerProcess::waitForCount(const QString &word, int atLeast, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (count(word) >= atLeast)
            return true;
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    return count(word) >= atLeast;
}
