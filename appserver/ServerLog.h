#pragma once

#include <QFile>
#include <QMutex>
#include <QString>

// One timestamped line per event ("2026-12-18T14:00:00 connect 127.0.0.1:5555"), to a file or to
// standard error. Thread-safe. Never hand it a secret.
class ServerLog
{
public:
    ServerLog();
    // Appends to path; false with error when it cannot be opened (the log stays on standard error).
    bool openFile(const QString &path, QString &error);

    void write(const QString &text);

private:
    QMutex m_mutex;
    QFile m_file;
};
