/*
 * Builds the lines of the automation mode, each starting with a word that tells its kind, followed
 * by fields separated by blanks. Free text goes through jsonString, so a line break in it is
 * escaped and its blanks stay inside the quotes. Names, keys, phases and bare values are inserted
 * as they are, so a blank in one of them would read as a field separator. The functions keep no
 * state and add no line ending.
 */
#include "AutomationFormat.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace AutomationFormat {

QString jsonString(const QString &text)
{
    // QJsonDocument escapes as JSON requires and keeps non-ASCII characters as UTF-8.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString stateLine(const ControlState &state)
{
    QString line = QStringLiteral("state ") + state.name + QStringLiteral(" text=") + jsonString(state.text) +
                   QStringLiteral(" enabled=") + QString::number(state.enabled ? 1 : 0) +
                   QStringLiteral(" focused=") + QString::number(state.focused ? 1 : 0);
    // A field with key rows and value 3 prints as rows=3 when bare, and as rows="3" otherwise.
    for (const ControlState::Field &field : state.extras)
        line += QLatin1Char(' ') + field.key + QLatin1Char('=') +
                (field.bare ? field.value : jsonString(field.value));
    return line;
}

QString appLine(int screens, bool boIdCriado, bool frmRedf, int cursor)
{
    return QStringLiteral("app screens=%1 boIdCriado=%2 frmRedf=%3 cursor=%4")
        .arg(screens)
        .arg(boIdCriado ? 1 : 0)
        .arg(frmRedf ? 1 : 0)
        .arg(cursor);
}

QString messageLine(const QString &kind, const QString &text)
{
    return QStringLiteral("message ") + kind + QLatin1Char(' ') + jsonString(text);
}

QString waitLine(const QString &caption)
{
    // The test is for null, not empty: an empty caption that is not null still prints as a wait
    // line with "".
    return caption.isNull() ? QStringLiteral("wait-end") : QStringLiteral("wait ") + jsonString(caption);
}

QString listLine(const QString &title, int rows)
{
    return QStringLiteral("list ") + jsonString(title) + QLatin1Char(' ') + QString::number(rows);
}

QString rowLine(int row, const QStringList &columns)
{
    QString line = QStringLiteral("row ") + QString::number(row);
    for (const QString &column : columns)
        line += QLatin1Char(' ') + jsonString(column);
    return line;
}

QString refusedLine(const QString &name, const QString &focusedName)
{
    return QStringLiteral("refused ") + name + QStringLiteral(" focus=") +
           (focusedName.isEmpty() ? QStringLiteral("none") : focusedName);
}

QString progressLine(const QString &phase, qint64 done, qint64 total)
{
    return QStringLiteral("progress %1 %2 %3").arg(phase).arg(done).arg(total);
}

} // namespace AutomationFormat
