#include "ServerLog.h"

#include <QDateTime>
#include <QMutexLocker>

#include <cstdio>

ServerLog::ServerLog()
{
    if (!m_file.open(stderr, QIODevice::WriteOnly))
        std::fputs("cannot write the log to standard error\n", stderr);
}

bool ServerLog::openFile(const QString &path, QString &error)
{
    // Tried on a separate QFile first, so a path that cannot be opened returns before m_file is
    // closed.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        error =
            QStringLiteral("não foi possível abrir o arquivo de log %1: %2").arg(path, file.errorString());
        return false;
    }
    const QMutexLocker lock(&m_mutex);
    m_file.close();
    m_file.setFileName(path);
    return m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
}

void ServerLog::write(const QString &text)
{
    // One event, one line: a line end inside a value cannot forge another.
    QString line = QDateTime::currentDateTime().toString(Qt::ISODate) + u' ' + text;
    line.replace(u'\n', u' ').replace(u'\r', u' ');
    const QMutexLocker lock(&m_mutex);
    m_file.write((line + u'\n').toUtf8());
    // Flushed per line, so the last lines are not left in the buffer when the process aborts, as
    // it does after qFatal.
    m_file.flush();
}
