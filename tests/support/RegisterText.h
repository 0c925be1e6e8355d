#pragma once

#include <QByteArray>

namespace RegisterText {

// Register-like lines with a little variety, so deflate has something to find (within a block and
// across blocks) and something to keep; the same size gives the same bytes.
QByteArray make(qsizetype size);

} // namespace RegisterText
