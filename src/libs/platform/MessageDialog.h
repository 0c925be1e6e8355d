#pragma once

#include "PlatformExport.h"

#include <QString>

#include <functional>

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// The modal message dialog. Every dialog the suite shows goes through MessageDlg, so tests and the
// automation mode observe it: with an observer installed, the observer is called in place of the
// modal box and the dialog counts as answered with OK.
namespace MessageDialog {

using Observer = std::function<void(TMsgDlgType type, const QString &text)>;

// Installs (or, with nullptr, removes) the observer. Returns the previous one.
PLATFORM_EXPORT Observer setObserver(Observer observer);

// Lower-case kind name as the automation mode prints it: "error", "information", ...
PLATFORM_EXPORT QString kindName(TMsgDlgType type);

} // namespace MessageDialog

// Shows a modal box with a single OK button and waits until the user closes it. helpContext is kept
// for the callers' sake; this platform has no help file.
PLATFORM_EXPORT void MessageDlg(const QString &text, TMsgDlgType type, int helpContext = 0);
