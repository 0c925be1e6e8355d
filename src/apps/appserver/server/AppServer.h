#pragma once

#include "ServerLog.h"

#include <QString>
#include <QStringList>

#include <memory>

class RegistroMethods;
class RpcServer;

// The program: reads the settings file, opens the log, starts the register generator and the listener.
class AppServer
{
public:
    AppServer();
    ~AppServer();

    static constexpr int UsageStatus = 2; // a wrong command line; 1 for anything else that failed

    // Reads "--config FILE" from arguments and starts listening; false with error otherwise. An
    // administration command runs instead and sets status to its exit status; so does a wrong command
    // line, with error (status stays -1 for a start that failed).
    bool start(const QStringList &arguments, QString &error, int &status);
    QString address() const; // "host:port" once listening

private:
    ServerLog m_log;
    std::unique_ptr<RegistroMethods> m_methods;
    std::unique_ptr<RpcServer> m_server;
};
