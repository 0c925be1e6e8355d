/*
 * Paints the button pictures in code. The two glyphs pass their drawing function to sheetOf(),
 * which runs it once per half, and the function sends its colours through tone() so that one set
 * of shapes serves both states. The calendar is a single image and is painted directly.
 */
#include "RedfPictures.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

#include <functional>

namespace RedfPictures {
namespace {

// Draws one 16 x 16 image twice: in colour on the left, greyed on the right.
QPixmap sheetOf(const std::function<void(QPainter &, bool greyed)> &draw)
{
    QPixmap sheet(32, 16);
    sheet.fill(Qt::transparent);
    QPainter painter(&sheet);
    draw(painter, false);
    // The second run uses the same coordinates, shifted by 16. Pen, brush and render hints carry
    // over from the first run, so a drawing function must set its own before it paints.
    painter.translate(16, 0);
    draw(painter, true);
    return sheet;
}

QColor tone(const QColor &colour, bool greyed)
{
    if (!greyed)
        return colour;
    const int grey = qGray(colour.rgb());
    // Squeezes the grey into the light half, 128 to 255: black becomes 128, white 255, and pure
    // red (grey 87) 171.
    return QColor(128 + grey / 2, 128 + grey / 2, 128 + grey / 2);
}

void drawLinedSheet(QPainter &p, bool greyed)
{
    p.setPen(tone(Qt::black, greyed));
    p.setBrush(tone(Qt::white, greyed));
    p.drawRect(1, 1, 9, 13);
    p.setPen(tone(QColor(0, 0, 128), greyed));
    // Four lines, at y = 4, 6, 8 and 10.
    for (int y = 4; y <= 11; y += 2)
        p.drawLine(3, y, 8, y);
    p.setPen(Qt::NoPen);
    p.setBrush(tone(Qt::red, greyed));
    p.drawPolygon(QPolygon({QPoint(7, 7), QPoint(11, 7), QPoint(11, 4), QPoint(15, 8), QPoint(11, 12),
                            QPoint(11, 9), QPoint(7, 9)}));
}

void drawPointingHand(QPainter &p, bool greyed)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(tone(QColor(96, 64, 32), greyed), 1));
    p.setBrush(tone(QColor(255, 220, 170), greyed));
    QPainterPath hand;
    hand.addRoundedRect(QRectF(1.5, 6.5, 7, 7), 2, 2);   // fist
    hand.addRoundedRect(QRectF(6.5, 6.5, 8, 2.5), 1, 1); // pointing finger
    // Merging the two overlapping shapes removes the outline where the finger enters the fist.
    p.drawPath(hand.simplified());
    p.setPen(QPen(tone(QColor(96, 64, 32), greyed), 0.8));
    p.drawLine(QPointF(2.5, 9.5), QPointF(7.5, 9.5));
    p.drawLine(QPointF(2.5, 11.5), QPointF(7.5, 11.5));
    p.setBrush(tone(QColor(0, 64, 160), greyed));
    p.drawRect(QRectF(0.5, 7.5, 1.5, 5)); // cuff
}

} // namespace

QPixmap exportGlyph()
{
    return sheetOf(drawLinedSheet);
}

QPixmap lookupGlyph()
{
    return sheetOf(drawPointingHand);
}

QPixmap calendarBitmap()
{
    QPixmap bitmap(16, 16);
    bitmap.fill(Qt::transparent);
    QPainter p(&bitmap);
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    // A one-pixel pen adds a pixel to each dimension, so the frame covers 16 x 11 and the red band
    // below fits inside it.
    p.drawRect(0, 0, 15, 10);
    p.fillRect(1, 1, 14, 2, QColor(192, 0, 0));
    QFont font(QStringLiteral("Sans Serif"));
    // Sized in pixels, so the digits do not grow with the screen's resolution.
    font.setPixelSize(7);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRect(1, 3, 14, 7), Qt::AlignCenter, QStringLiteral("12"));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawPolygon(QPolygon({QPoint(4, 12), QPoint(11, 12), QPoint(8, 15), QPoint(7, 15)}));
    return bitmap;
}

} // namespace RedfPictures
