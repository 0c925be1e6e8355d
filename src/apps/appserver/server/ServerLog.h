#pragma once

#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QString>
#include <QtGlobal>

// The server's own events ("connect PEER", "call METHOD ...").
Q_DECLARE_LOGGING_CATEGORY(lcServer)

// The server program's message handler: while it lives, every Qt message of the process becomes one
// timestamped line in [Log] File, or on standard error until a file is opened. An event of the server
// is written as it is ("2026-12-18T14:00:00 connect 127.0.0.1:5555"); any other message (the register's
// warnings, Qt's own) with its level and category ("... warning redf.register: ..."). Thread-safe. One
// at a time; never hand it a secret.
class ServerLog
{
public:
    ServerLog();
    ~ServerLog();
    ServerLog(const ServerLog &) = delete;
    ServerLog &operator=(const ServerLog &) = delete;

    // Appends to path; false with error when it cannot be opened (the log stays where it was).
    bool openFile(const QString &path, QString &error);

    // Logs one event of the server.
    static void event(const QString &text);

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message);
    void write(const QString &text);

    QMutex m_mutex;
    QFile m_file;
    QtMessageHandler m_previous = nullptr;
};
