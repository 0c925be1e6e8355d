/*
 * Cuts the text into items once, then looks up each name from the first item on, so the items may
 * come in any order.
 */
#include "ConnectString.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

QString valueOf(const QStringList &items, QLatin1StringView name)
{
    for (const QString &item : items) {
        const qsizetype equals = item.indexOf(u'=');
        // Skips items with no "=" or nothing before it; "Path=a=b" gives "a=b".
        if (equals > 0 && QStringView(item).left(equals).compare(name, Qt::CaseInsensitive) == 0)
            return item.mid(equals + 1);
    }
    return QString();
}

} // namespace

ConnectString ConnectString::split(const QString &text)
{
    QString copy = text;
    copy.replace(u'&', QStringLiteral("\r\n"));
    // CR LF comes first so that the pair counts as one break.
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    const QStringList items = copy.split(lineEnd);
    return ConnectString{
        valueOf(items, QLatin1StringView("Address")), valueOf(items, QLatin1StringView("Login")),
        valueOf(items, QLatin1StringView("Password")), valueOf(items, QLatin1StringView("Path"))};
}
