#pragma once

#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

// The real redf-appserver as a child process, in a folder of its own: a SQLite company database made
// from db/schema.sql, an FTP password file (mode 600), the served folder, the client folder, a log file
// and appserver.ini (Port=0). Stopped by its pid when the fixture goes.
class AppServerProcess
{
public:
    AppServerProcess();
    ~AppServerProcess();

    static QString program();

    // Overrides or adds an INI entry ("Server/MaxClients") before start().
    void set(const QString &key, const QVariant &value) { m_overrides.insert(key, value); }
    // Starts and reads the "listening 127.0.0.1:PORT" line; false with error (standard error included).
    // The server has one user, user() with password(), unless withoutUser() was called.
    bool start(QString &error);
    void withoutUser() { m_withUser = false; }
    // Serves TLS with a throw-away certificate for 127.0.0.1 (openssl); false when it cannot be made.
    bool useTls();
    QString certFile() const { return path(QStringLiteral("cert.pem")); }
    // Makes NAME.pem and NAME.key (self-signed for 127.0.0.1) in folder.
    static bool makeCertificate(const QString &folder, const QString &name);
    // Replaces the company database with the demo one (companies, documents, register parameters).
    QString useDemoData();
    // Serves the company database in file in place of the fixture's own.
    void useDatabase(const QString &file) { set(QStringLiteral("Database/Name"), file); }
    // Runs "redf-appserver --config appserver.ini ARGS" with input on standard input; its exit status.
    int command(const QStringList &args, const QByteArray &input = {}, QString *output = nullptr);
    // Adds a user through the program's own command; companies "01,03" or empty for all.
    bool addUser(const QString &name, const QString &password, const QString &companies = {});
    QString user() const { return QStringLiteral("teste"); }
    QString password() const { return m_userPassword; }
    QString passwordFile() const { return path(QStringLiteral("user.secret")); } // holds password()
    void stop();

    qint64 pid() const { return m_process.processId(); }
    quint16 port() const { return m_port; }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString ftpPasswordFile() const { return path(QStringLiteral("ftp.secret")); }
    QString ftpPassword() const { return m_ftpPassword; }
    QString exportRoot() const { return path(QStringLiteral("served/exports")); }
    QString targetDir() const { return path(QStringLiteral("target")); }
    QString logText() const;
    // Log lines holding word ("connect", "disconnect", "call GetRegistro").
    int count(const QString &word) const;
    bool waitForCount(const QString &word, int atLeast, int timeoutMs = 5000) const;
    QString standardError() const { return m_stderr; }
    QProcess &process() { return m_process; }

private:
    void writeIni() const;

    QTemporaryDir m_dir;
    QString m_ftpPassword;
    QString m_userPassword;
    bool m_withUser = true;
    QMap<QString, QVariant> m_overrides;
    QProcess m_process;
    QString m_stderr;
    quint16 m_port = 0;
};
