#pragma once

#include "InhouseExport.h"

#include <QColor>
#include <QPalette>

class QWidget;

// The suite's colours for fields and disabled text. Disabled text stays readable, at least 4.5:1 like the
// desktop's own grey text on button face: #666666 gives 5.0:1 on #F0F0F0 and still 5.0:1 on the styles'
// slightly darker window colour, where the style's own pale grey gave about 1.6:1. The name displays
// are disabled fields, and they are what a user reads to confirm a code.
namespace InhousePalette {

inline constexpr QRgb ButtonFace = 0xF0F0F0;
inline constexpr QRgb GrayText = 0x666666;

// The palette with readable disabled text, and disabled fields drawn on button face like their labels.
INHOUSE_EXPORT QPalette withReadableDisabled(QPalette palette);

// Colours a field's background while it is enabled; disabled, it keeps the button face of a disabled
// field so it looks like its label and button.
INHOUSE_EXPORT void setFieldColour(QWidget *field, const QColor &colour);

// WCAG contrast ratio of two colours, from 1 to 21.
INHOUSE_EXPORT double contrast(const QColor &a, const QColor &b);

} // namespace InhousePalette
