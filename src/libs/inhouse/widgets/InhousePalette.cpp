/*
 * Builds palettes that keep disabled fields legible and measures the contrast of two colours,
 * using helpers that turn sRGB into relative luminance.
 */
#include "InhousePalette.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

double channel(double value)
{
    // Undoes the sRGB gamma: 0.5 becomes about 0.214. Values near black lie on the straight part
    // of the curve.
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &c)
{
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

} // namespace

namespace InhousePalette {

QPalette withReadableDisabled(QPalette palette)
{
    const QColor gray = QColor::fromRgb(GrayText);
    for (const QPalette::ColorRole role :
         {QPalette::Text, QPalette::WindowText, QPalette::ButtonText, QPalette::PlaceholderText})
        palette.setColor(QPalette::Disabled, role, gray);
    palette.setColor(QPalette::Disabled, QPalette::Base, QColor::fromRgb(ButtonFace));
    return palette;
}

void setFieldColour(QWidget *field, const QColor &colour)
{
    // Starts from the field's own palette, so roles not set here keep their colours.
    QPalette palette = withReadableDisabled(field->palette());
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Base, colour);
        palette.setColor(group, QPalette::Window, colour);
    }
    palette.setColor(QPalette::Disabled, QPalette::Window, QColor::fromRgb(ButtonFace));
    field->setPalette(palette);
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // Lighter over darker, so the order of the arguments does not matter; black and white give
    // 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace InhousePalette
