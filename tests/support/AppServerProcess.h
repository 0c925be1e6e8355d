#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// The real application server, started for one test on a free loopback port and stopped with it.
class AppServerProcess
{
public:
    AppServerProcess();
    ~AppServerProcess();

    // Writes appserver.ini in a temporary folder (database, FTP and target settings as given) and starts
    // build/bin/redf-appserver. Returns false (see error()) when it does not listen within a few seconds.
    bool start(const QString &databaseFile, const QString &ftpAddress = QStringLiteral("127.0.0.1:21"),
               const QString &ftpRoot = QString(), const QString &targetDir = QString());
    void stop();

    int port() const { return m_port; }
    QString error() const { return m_error; }
    QString log() const; // what the server logged so far
    int
    count(const QString &word) const; // log lines holding word ("connect", "disconnect", "call GetRegistro")
    bool waitForCount(const QString &word, int atLeast, int timeoutMs = 5000) const;
    QString dir() const { return m_dir.path(); }
    // The one user the server has, and the owner-only file holding its password.
    QString user() const { return QStringLiteral("teste"); }
    QString passwordFile() const { return m_dir.filePath(QStringLiteral("user.secret")); }

private:
    bool addUser(const QString &ini);

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
    QString m_error;
};
