/*
 * Turns audit entries into CSV lines: row passes each field through cell, which guards against
 * formulas, then escapes control characters and quotes the field last.
 */
#include "AuditCsv.h"

#include "ServerStore.h"

#include <QStringList>

namespace AuditCsv {

namespace {

bool control(char16_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

bool formulaStart(const QString &text)
{
    return !text.isEmpty() && QStringLiteral("=+-@\t\r").contains(text.front());
}

} // namespace

QString header()
{
    // These names and the fields in row must stay in the same order.
    return QStringLiteral(
        "time,event,user,peer,company,tax,registration,first_day,last_day,file,size,sha256,outcome");
}

QString cell(const QString &text)
{
    QString field;
    field.reserve(text.size());
    // Looks at the raw text, so a leading TAB gets the apostrophe and then its \x09.
    if (formulaStart(text))
        field += u'\'';
    for (const QChar c : text) {
        if (control(c.unicode()))
            field += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            field += c;
    }
    // Line breaks are already escaped here, so only commas and quotes call for quoting: =1,2
    // becomes "'=1,2".
    if (field.contains(u',') || field.contains(u'"'))
        return u'"' + field.replace(u'"', QStringLiteral("\"\"")) + u'"';
    return field;
}

QString row(const AuditEntry &e)
{
    // A negative size gives an empty cell; written as a number, it would get the formula
    // apostrophe.
    const QStringList fields{e.time.toString(Qt::ISODate),
                             e.event,
                             e.user,
                             e.peer,
                             e.company,
                             e.tax,
                             e.registration,
                             e.firstDay.toString(Qt::ISODate),
                             e.lastDay.toString(Qt::ISODate),
                             e.file,
                             e.size >= 0 ? QString::number(e.size) : QString(),
                             e.sha256,
                             e.outcome};
    QStringList cells;
    for (const QString &field : fields)
        cells << cell(field);
    return cells.join(u',');
}

} // namespace AuditCsv
