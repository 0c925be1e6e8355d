/*
 * Routes the process's Qt messages into one log. event() goes through the logging category like
 * any other message, Qt calls the static handle(), and that finds the live object through an
 * atomic pointer and passes the formatted line to write(). The mutex guards the file, both for
 * each line and while openFile() swaps it.
 */
#include "ServerLog.h"

#include <QDateTime>
#include <QMutexLocker>

#include <atomic>
#include <cstdio>

// The threshold lets info messages through by default, which event() depends on, and leaves debug
// off.
Q_LOGGING_CATEGORY(lcServer, "redf.server", QtInfoMsg)

namespace {

std::atomic<ServerLog *> installed{nullptr};

QString levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("debug");
    case QtInfoMsg:
        return QStringLiteral("info");
    case QtWarningMsg:
        return QStringLiteral("warning");
    case QtCriticalMsg:
        return QStringLiteral("critical");
    case QtFatalMsg:
        return QStringLiteral("fatal");
    }
    return QStringLiteral("message");
}

// The event as it is for the server's own lines; the level and the category in front of any other.
QString lineFor(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QLatin1StringView category(context.category ? context.category : "default");
    // Only info messages of this category go out bare; a warning in it still becomes "warning
    // redf.server: ...".
    if (type == QtInfoMsg && category == QLatin1StringView(lcServer().categoryName()))
        return message;
    if (category == QLatin1StringView("default"))
        return levelName(type) + QStringLiteral(": ") + message;
    return levelName(type) + u' ' + category + QStringLiteral(": ") + message;
}

} // namespace

ServerLog::ServerLog()
{
    if (!m_file.open(stderr, QIODevice::WriteOnly))
        std::fputs("cannot write the log to standard error\n", stderr);
    // Set before the handler is installed, so the first message already finds its object.
    installed.store(this);
    m_previous = qInstallMessageHandler(handle);
}

ServerLog::~ServerLog()
{
    // Handler first, pointer second: the other way round, messages arriving in between would be
    // dropped by handle().
    qInstallMessageHandler(m_previous);
    installed.store(nullptr);
}

bool ServerLog::openFile(const QString &path, QString &error)
{
    // A trial open: path and permissions are proven on a separate object while the current log
    // stays in use.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        error =
            QStringLiteral("não foi possível abrir o arquivo de log %1: %2").arg(path, file.errorString());
        return false;
    }
    // The log names users, peers and files: its owner's only.
    if (!file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)) {
        error = QStringLiteral("não foi possível restringir o arquivo de log %1 ao dono").arg(path);
        return false;
    }
    const QMutexLocker lock(&m_mutex);
    m_file.close();
    m_file.setFileName(path);
    return m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
}

void ServerLog::event(const QString &text)
{
    // noquote() keeps Qt from putting quotes and escapes around the text.
    qCInfo(lcServer).noquote() << text;
}

void ServerLog::handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (ServerLog *log = installed.load())
        log->write(lineFor(type, context, message));
}

void ServerLog::write(const QString &text)
{
    // One event, one line: a line end inside a value cannot forge another.
    QString line = QDateTime::currentDateTime().toString(Qt::ISODate) + u' ' + text;
    // Each character becomes one space, so "a\r\nb" is logged with two spaces.
    line.replace(u'\n', u' ').replace(u'\r', u' ');
    const QMutexLocker lock(&m_mutex);
    m_file.write((line + u'\n').toUtf8());
    m_file.flush();
}
