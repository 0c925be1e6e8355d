/*
 * Describes a TfrmRedf as lines of text and keeps such a description in a reference file under the
 * project folder. lines() goes from the screen itself to the group box, its controls, the tab
 * order, the queries and the messages, always in that sequence, so two dumps can be compared line
 * by line. reference() and writeReference() use the same path and agree on the closing newline.
 * The screen is only read, never changed.
 */
#include "ScreenDump.h"

#include "ControlReader.h"
#include "TADOIBQuery.h"
#include "TBtnPesquisa.h"
#include "TDateEditPlus.h"
#include "TMessages.h"
#include "TestDatabase.h"
#include "TfrmRedf.h"

#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSaveFile>

namespace {

const QString kReference = QStringLiteral("tests/screens/Cli_Dcl47213/redf_screen.reference");

// Quoted so that leading and trailing blanks show.
QString quoted(const QString &text)
{
    return u'"' + text + u'"';
}

QString rect(const QRect &r)
{
    // A rectangle at 10,20 that is 300 wide and 40 high gives "10,20 300x40".
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QString focusPolicy(const QWidget *w)
{
    switch (w->focusPolicy()) {
    case Qt::NoFocus:
        return QStringLiteral("none");
    case Qt::TabFocus:
        return QStringLiteral("tab");
    case Qt::ClickFocus:
        return QStringLiteral("click");
    // Strong and wheel focus both end up here and cannot be told apart in the dump.
    default:
        return QStringLiteral("strong");
    }
}

QString objectNameOf(const QObject *o)
{
    // A null pointer reads "none", while an object without a name gives an empty text.
    return o ? o->objectName() : QStringLiteral("none");
}

// A label's width is left out: the labels sized to their text follow the fonts installed.
QString geometryOf(const QWidget *w)
{
    if (qobject_cast<const QLabel *>(w))
        return QStringLiteral("%1,%2 height %3").arg(w->x()).arg(w->y()).arg(w->height());
    return rect(w->geometry());
}

QString controlLine(const QWidget *w)
{
    // The arg() call with several texts fills its places in one pass, so a "%2" inside the class
    // name is not taken for a place. The flags that follow print as 1 or 0.
    QString line = QStringLiteral("control %1 %2 %3 enabled=%4 focus=%5")
                       .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), geometryOf(w))
                       .arg(w->isEnabled())
                       .arg(focusPolicy(w));
    if (const auto *label = qobject_cast<const QLabel *>(w))
        line += QStringLiteral(" text=") + quoted(label->text());
    // A TDateEditPlus is described by its Text() alone; the mask and maximum length are given for
    // other line edits only. The order of the two tests matters for a widget that would pass both.
    if (const auto *month = qobject_cast<const TDateEditPlus *>(w))
        line += QStringLiteral(" text=") + quoted(month->Text());
    else if (const auto *edit = qobject_cast<const QLineEdit *>(w))
        line += QStringLiteral(" text=%1 mask=%2 max=%3")
                    .arg(quoted(edit->text()), quoted(edit->inputMask()))
                    .arg(edit->maxLength());
    if (const auto *button = qobject_cast<const TBtnPesquisa *>(w))
        line += QStringLiteral(" title=%1 emptyError=%2 dataSource=%3 associate=%4")
                    .arg(quoted(button->Title), quoted(button->EmptyError), objectNameOf(button->DataSource),
                         objectNameOf(button->Associate));
    return line;
}

// One heading line, then the SQL line by line, the parameter names on a single line, and one line
// per field. Everything keeps the order in which the query holds it, so reordering fields or
// parameters changes the dump even when their contents stay the same.
void addQuery(QStringList &out, const TADOIBQuery &query)
{
    out << QStringLiteral("query %1 dataSource=%2").arg(query.Name(), objectNameOf(query.DataSource));
    for (const QString &sql : query.SQL)
        out << QStringLiteral("  sql ") + quoted(sql);
    QStringList params;
    for (const TParam &param : query.Params())
        params << param.Name();
    out << QStringLiteral("  params ") + params.join(u' ');
    for (const TADOIBStringField *field : query.Fields())
        out << QStringLiteral("  field %1 %2 label=%3 size=%4 required=%5 visible=%6")
                   .arg(field->objectName(), field->FieldName, quoted(field->displayName()))
                   .arg(field->Size)
                   .arg(field->Required)
                   .arg(field->Visible);
}

} // namespace

namespace ScreenDump {

QStringList lines(const TfrmRedf &screen)
{
    QStringList out;
    out << QStringLiteral("screen %1 title=%2 size=%3x%4 code=%5")
               .arg(screen.objectName(), quoted(screen.windowTitle()))
               .arg(screen.width())
               .arg(screen.height())
               .arg(screen.lblCodTela->text());
    out << QStringLiteral("group %1 %2")
               .arg(screen.grbDadosRel->objectName(), rect(screen.grbDadosRel->geometry()));
    // Only direct children are visited, in the order the group box holds them, which raising or
    // lowering a widget changes. Widgets without a name are skipped, so helpers that nobody named
    // do not enter the dump.
    for (const QObject *child : screen.grbDadosRel->children()) {
        const auto *w = qobject_cast<const QWidget *>(child);
        if (w && !w->objectName().isEmpty())
            out << controlLine(w);
    }
    // Tab order is independent of child order, so it gets a line of its own; a changed order shows
    // here even when each control's line is the same.
    QStringList order;
    for (const QWidget *w : ControlReader::controlsInTabOrder(screen.grbDadosRel))
        order << w->objectName();
    out << QStringLiteral("tab ") + order.join(u' ');
    // Queries that belong to a child object of the screen are left out.
    for (const TADOIBQuery *query : screen.findChildren<TADOIBQuery *>(Qt::FindDirectChildrenOnly))
        addQuery(out, *query);
    for (const QString &message : screen.msgPadrao->Messages)
        out << QStringLiteral("message ") + quoted(message);
    return out;
}

// Error is written on failure only, so the caller should pass it in empty.
QStringList reference(QString &error)
{
    QFile file(TestDatabase::projectFile(kReference));
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.fileName() + QStringLiteral(": ") + file.errorString();
        return {};
    }
    QString text = QString::fromUtf8(file.readAll());
    // Takes off the one newline that writeReference() puts at the end; otherwise split() would add
    // an empty last line. The text "a", newline, "b", newline thus gives two lines, not three.
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text.split(u'\n');
}

QString writeReference(const QStringList &lines)
{
    // QSaveFile writes to a temporary file and replaces the reference only in commit(), so a
    // failure leaves the old one whole. A failed write() needs no check of its own, because
    // commit() then returns false.
    QSaveFile file(TestDatabase::projectFile(kReference));
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    file.write((lines.join(u'\n') + u'\n').toUtf8());
    return file.commit() ? QString() : file.errorString();
}

} // namespace ScreenDump
