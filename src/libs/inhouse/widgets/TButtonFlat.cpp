#include "TButtonFlat.h"

#include "HandlerBinding.h"

#include <QIcon>
#include <QPixmap>

TButtonFlat::TButtonFlat(QWidget *parent) : QToolButton(parent)
{
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    // A toolbar button leaves the focus where it is, so the field being edited is not left.
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QToolButton::clicked, this, [this] { OnClick.fire(this); });
}

void TButtonFlat::SetHint(const QString &hint)
{
    setToolTip(hint);
}

void TButtonFlat::SetGlyph(const QPixmap &sheet, int numGlyphs)
{
    if (sheet.isNull() || numGlyphs < 1) {
        setIcon(QIcon());
        return;
    }
    const int width = sheet.width() / numGlyphs;
    const QSize size(width, sheet.height());
    QIcon icon;
    icon.addPixmap(sheet.copy(QRect(QPoint(0, 0), size)), QIcon::Normal);
    if (numGlyphs >= 2)
        icon.addPixmap(sheet.copy(QRect(QPoint(width, 0), size)), QIcon::Disabled);
    setIcon(icon);
    setIconSize(size);
}

bool TButtonFlat::bindEvent(const QByteArray &event, QObject *receiver, const char *handler)
{
    if (event != "OnClick")
        return false;
    OnClick = HandlerBinding::notify(receiver, handler);
    return true;
}
