#pragma once

#include "InhouseExport.h"

#include <QString>

#include <functional>

class QWidget;

// Kinds of the wait animation; kind 6 is the one for server work (a turning wheel with the caption).
enum TShowAvi { saCopy, saMove, saDelete, saFind, saPrint, saSearch, saServer };
static_assert(saServer == 6);

// Shows the captioned animation over form and returns at once. While it shows, the form refuses to
// close and takes no typing or clicks; it keeps moving during BlockingWait::run.
INHOUSE_EXPORT void ActiveShowAvi(QWidget *form, TShowAvi kind, const QString &caption);
// Removes the animation; harmless when none is shown.
INHOUSE_EXPORT void DeactiveShowAvi();
INHOUSE_EXPORT bool ShowAviActive();
// Frames the animation has drawn since it was shown (0 when none is shown): tells that it moves.
INHOUSE_EXPORT int ShowAviFramesPainted();

// Observer for tests and the automation mode: called with the caption when shown, and with a null
// QString when hidden.
namespace ShowAviObserver {
using Observer = std::function<void(const QString &caption)>;
INHOUSE_EXPORT Observer set(Observer observer);
} // namespace ShowAviObserver
