#include "AppServer.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("redf-appserver"));
    AppServer server;
    QString error;
    if (!server.start(QCoreApplication::arguments(), error)) {
        std::fprintf(stderr, "redf-appserver: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("listening %s\n", qPrintable(server.address()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}
