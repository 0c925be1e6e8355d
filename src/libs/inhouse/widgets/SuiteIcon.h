#pragma once

#include "InhouseExport.h"

#include <QIcon>

// The suite's own icon, drawn in code at the usual sizes: a fiscal document (a sheet with a folded
// corner and ruled lines) over the suite's blue, with a green seal.
namespace SuiteIcon {
INHOUSE_EXPORT QIcon icon();
INHOUSE_EXPORT QPixmap pixmap(int size);
} // namespace SuiteIcon
