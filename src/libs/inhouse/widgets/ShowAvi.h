#pragma once

#include "InhouseExport.h"

#include <QString>

#include <functional>

class QPushButton;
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

// What a long phase counts in the progress under the caption.
enum class TShowAviUnit { Documentos, Bytes };

// Progress of the running phase: done of total (total 0 or less when unknown). Shows a bar and one line
// (documents and elapsed time; or bytes, rate and time left) under the caption, which stays as it is.
// Call it on the user-interface thread; it repaints at most a few times a second.
INHOUSE_EXPORT void ShowAviProgress(TShowAviUnit unit, qint64 done, qint64 total);

// Offers "Cancelar" (and Esc) while the animation shows: onCancel runs once, on this thread, at the first
// press, and the button then says the operation is being cancelled. An empty function withdraws the
// offer; the offer also ends with the animation. While offered, waits let input through to the button.
INHOUSE_EXPORT void ShowAviOfferCancel(std::function<void()> onCancel);
// The "Cancelar" button while one is offered, else null (for the automation mode).
INHOUSE_EXPORT QPushButton *ShowAviCancelButton();
// Frames the animation has drawn since it was shown (0 when none is shown): tells that it moves.
INHOUSE_EXPORT int ShowAviFramesPainted();

// Observer for tests and the automation mode: called with the caption when shown, and with a null
// QString when hidden.
namespace ShowAviObserver {
using Observer = std::function<void(const QString &caption)>;
INHOUSE_EXPORT Observer set(Observer observer);
// Called on every ShowAviProgress, before it is drawn.
using ProgressObserver = std::function<void(TShowAviUnit unit, qint64 done, qint64 total)>;
INHOUSE_EXPORT ProgressObserver setProgress(ProgressObserver observer);
} // namespace ShowAviObserver

// The clock the progress line tells its time, rate and time left by, and paces its repaints with:
// milliseconds from any fixed point, never going back. An empty clock puts back the steady one.
namespace ShowAviClock {
using Clock = std::function<qint64()>;
INHOUSE_EXPORT Clock set(Clock clock);
} // namespace ShowAviClock
