/*
 * Shortens and escapes client text for the log.
 */
#include "LogText.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace LogText {

namespace {

bool plainName(const QString &name)
{
    return !name.isEmpty() && name.size() <= NameChars && std::all_of(name.begin(), name.end(), [](QChar c) {
        return c.isLetterOrNumber() || c == u'.' || c == u'_' || c == u'-';
    });
}

} // namespace

QString cut(const QString &text, qsizetype chars)
{
    return text.size() > chars ? text.left(chars) + QStringLiteral("...") : text;
}

QString json(const QString &text)
{
    // QJsonDocument takes an array, not a bare string; ["a"] loses its brackets and gives "a",
    // quotes kept.
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

QString name(const QString &text)
{
    // Cutting comes before escaping, so no escape sequence is split.
    return plainName(text) ? text : json(cut(text));
}

} // namespace LogText
