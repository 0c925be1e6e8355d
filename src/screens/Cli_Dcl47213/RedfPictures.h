#pragma once

#include <QPixmap>

// The screen's pictures, drawn at their designed sizes.
namespace RedfPictures {

// 32 x 16, two 16 x 16 images side by side: a sheet of lines with a red arrow pointing right, greyed.
QPixmap exportGlyph();
// 32 x 16, two images: a hand pointing right, and its greyed form.
QPixmap lookupGlyph();
// 16 x 16: a calendar sheet showing "12" above an arrow pointing down.
QPixmap calendarBitmap();

} // namespace RedfPictures
