// Writes the suite's icon, as the programs draw it, into an icon theme folder: DIR/NxN/apps/NAME.png for
// each size a desktop looks up, so the menu entry shows the same picture as the shell's windows.

#include "SuiteIcon.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QStringList>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        std::fputs("usage: redf-suite-icon-files DIR NAME\n", stderr);
        return 2;
    }
    const QString &dir = arguments.at(1);
    const QString &name = arguments.at(2);
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(dir).arg(size);
        const QString file = QStringLiteral("%1/%2.png").arg(folder, name);
        if (!QDir().mkpath(folder) || !SuiteIcon::pixmap(size).save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
