#include "AppServer.h"

#include "CommandLineText.h"

#include "RegistroServiceMethods.h"
#include "RpcServer.h"
#include "ServerSettings.h"

#include <QCommandLineParser>
#include <QDir>

AppServer::AppServer() = default;

AppServer::~AppServer()
{
    m_server.reset(); // before the methods its workers use
}

bool AppServer::start(const QStringList &arguments, QString &error)
{
    QCommandLineParser parser;
    const QCommandLineOption config(QStringLiteral("config"),
                                    QStringLiteral("Arquivo de configuração (INI)."),
                                    QStringLiteral("ARQUIVO"));
    parser.addOption(config);
    if (!parser.parse(arguments)) {
        error = CommandLineText::parseError(parser);
        return false;
    }
    if (!parser.isSet(config)) {
        error = QStringLiteral(
            "informe o arquivo de configuração: redf-appserver --config ARQUIVO (veja --help)");
        return false;
    }

    const std::optional<ServerSettings> settings = ServerSettings::load(parser.value(config), error);
    if (!settings)
        return false;
    if (!settings->logFile.isEmpty() && !m_log.openFile(settings->logFile, error))
        return false;
    if (!QDir(settings->exportFolder()).exists() && !QDir().mkpath(settings->exportFolder())) {
        error =
            QStringLiteral("não foi possível criar a pasta de exportação %1").arg(settings->exportFolder());
        return false;
    }

    m_methods = std::make_unique<RegistroServiceMethods>(settings->database, settings->exportFolder());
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
    return m_server ? m_server->address() : QString();
}
