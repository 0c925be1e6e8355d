#pragma once

class QString;

// Qt's notices that a user can do nothing about (running as root without XDG_RUNTIME_DIR, the offscreen
// platform's missing size hints) are dropped; every other message goes on to the handler before.
namespace QuietMessages {
void install();
bool isNoise(const QString &message);
} // namespace QuietMessages
