#include "AppServer.h"

#include "RegistroServiceMethods.h"
#include "RpcServer.h"
#include "ServerSettings.h"

#include <QCommandLineParser>
#include <QDir>

// Defined here, like the destructor, because unique_ptr needs the complete types to delete what
// the header only forward-declares.
AppServer::AppServer() = default;

AppServer::~AppServer()
{
    m_server.reset(); // before the methods its workers use
}

bool AppServer::start(const QStringList &arguments, QString &error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("REDF application server"));
    const QCommandLineOption config(QStringLiteral("config"), QStringLiteral("Settings file (INI)."),
                                    QStringLiteral("FILE"));
    parser.addOption(config);
    parser.addHelpOption();
    parser.process(arguments);
    if (!parser.isSet(config)) {
        error = QStringLiteral("usage: redf-appserver --config FILE");
        return false;
    }

    const std::optional<ServerSettings> settings = ServerSettings::load(parser.value(config), error);
    if (!settings)
        return false;
    if (!settings->logFile.isEmpty() && !m_log.openFile(settings->logFile, error))
        return false;
    if (!QDir(settings->exportFolder()).exists() && !QDir().mkpath(settings->exportFolder())) {
        error = QStringLiteral("export folder %1 cannot be created").arg(settings->exportFolder());
        return false;
    }

    m_methods = std::make_unique<RegistroServiceMethods>(settings->database, settings->exportFolder(),
                                                         settings->registerOptions);
    RpcServer::Options options;
    options.host = settings->host;
    options.port = settings->port;
    options.maxClients = settings->maxClients;
    options.connectString = settings->ftpConnectString();
    options.targetDir = settings->targetDir;
    m_server = std::make_unique<RpcServer>(options, *m_methods, m_log);
    return m_server->listen(error);
}

QString AppServer::address() const
{
    // Empty until start() has created the server, and so also after an administration command.
    return m_server ? m_server->address() : QString();
}
