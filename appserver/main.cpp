#include "AppServer.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("redf-appserver"));
    AppServer server;
    QString error;
    int status = -1;
    if (!server.start(QCoreApplication::arguments(), error, status)) {
        if (status >= 0)
            return status;
        std::fprintf(stderr, "redf-appserver: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("listening %s\n", qPrintable(server.address()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}
