#include "SuiteIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace SuiteIcon {

QPixmap pixmap(int size)
{
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0); // drawn on a 64-unit square

    // Background: the suite's blue tile.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1F, 0x4E, 0x8C));
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);

    // The document, with its folded corner.
    QPainterPath sheet;
    sheet.moveTo(16, 10);
    sheet.lineTo(40, 10);
    sheet.lineTo(50, 20);
    sheet.lineTo(50, 54);
    sheet.lineTo(16, 54);
    sheet.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(sheet);
    QPainterPath fold;
    fold.moveTo(40, 10);
    fold.lineTo(40, 20);
    fold.lineTo(50, 20);
    fold.closeSubpath();
    p.setBrush(QColor(0xC8, 0xD6, 0xE8));
    p.drawPath(fold);

    // Ruled lines: the register's records.
    p.setPen(QPen(QColor(0x1F, 0x4E, 0x8C), 3, Qt::SolidLine, Qt::RoundCap));
    for (const int y : {26, 33, 40})
        p.drawLine(QPointF(22, y), QPointF(44, y));
    p.drawLine(QPointF(22, 47), QPointF(32, 47));

    // The seal: filed and checked.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2E, 0x9E, 0x4F));
    p.drawEllipse(QPointF(46, 48), 10, 10);
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QPointF tick[] = {{41.5, 48}, {45, 51.5}, {51, 44.5}};
    p.drawPolyline(tick, 3);
    return picture;
}

QIcon icon()
{
    QIcon result;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        result.addPixmap(pixmap(size));
    return result;
}

} // namespace SuiteIcon
