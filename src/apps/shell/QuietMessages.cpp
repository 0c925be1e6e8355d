#include "QuietMessages.h"

#include <QString>
#include <QtGlobal>

namespace {

QtMessageHandler previousHandler = nullptr;

void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && QuietMessages::isNoise(message))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

namespace QuietMessages {

bool isNoise(const QString &message)
{
    return message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")) ||
           message == QLatin1String("This plugin does not support propagateSizeHints()");
}

void install()
{
    // The category says which part of the shell or the screen wrote a line (redf.platform: ...).
    qSetMessagePattern(QStringLiteral("%{if-category}%{category}: %{endif}%{message}"));
    const QtMessageHandler previous = qInstallMessageHandler(handle);
    if (previous != handle)
        previousHandler = previous;
}

} // namespace QuietMessages
