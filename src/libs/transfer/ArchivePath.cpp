/*
 * Turns an archive entry name into a clean relative path or refuses it, and shortens names for
 * messages.
 */
#include "ArchivePath.h"

#include <QStringList>

namespace {

constexpr qsizetype ShownNameChars = 80;

bool isOnlyDotsAndSpaces(const QString &segment)
{
    for (const QChar c : segment) {
        if (c != u'.' && c != u' ')
            return false;
    }
    return true;
}

} // namespace

QString ArchivePath::normalized(const QString &entryName, bool *ok)
{
    *ok = false;
    if (entryName.isEmpty())
        return {};
    QString name = entryName;
    // Has to come before the checks: "\x" must count as absolute, and "a\..\b" must show its ".."
    // segment.
    name.replace(u'\\', u'/');
    if (name.startsWith(u'/') || name.contains(u':'))
        return {};
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return {};
    }
    QStringList kept;
    // Skipping empty parts removes doubled and trailing slashes.
    for (const QString &segment : name.split(u'/', Qt::SkipEmptyParts)) {
        if (segment == u"..")
            return {};
        // Windows drops trailing dots and spaces, so "..." or ". ." would name a parent there.
        if (segment != u"." && isOnlyDotsAndSpaces(segment))
            return {};
        // "." adds nothing, so "./" leaves an empty path with ok true; callers must tell that from
        // a refusal by ok.
        if (segment != u".")
            kept << segment;
    }
    *ok = true;
    return kept.join(u'/');
}

QString ArchivePath::shown(const QString &name)
{
    return name.size() <= ShownNameChars ? name : name.left(ShownNameChars) + QStringLiteral("…");
}
