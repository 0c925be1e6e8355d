#pragma once

#include <QString>
#include <QStringList>

// The last step of an extraction: the staged top-level entries move into the base directory one rename
// each, the register last. Only the register may replace what stands at its name (a file or a link,
// never followed); every other name must be free. If a rename fails, what was moved goes back into the
// staging folder, so the base directory is left as it was.
class StagedMove
{
public:
    // Raises Exception with the reason for the user.
    static void run(const QString &stagingRoot, const QString &base, const QStringList &topLevel,
                    const QString &registerName);
};
