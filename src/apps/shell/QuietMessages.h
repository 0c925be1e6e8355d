#pragma once

class QString;

// The shell's message handler. Qt's notices that a user can do nothing about (running as root without
// XDG_RUNTIME_DIR, the offscreen platform's missing size hints) are dropped; every other message goes on
// to the handler before (standard error), after its category when it has one ("redf.net: ...").
namespace QuietMessages {
void install();
bool isNoise(const QString &message);
} // namespace QuietMessages
