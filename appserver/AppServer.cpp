#include "AppServer.h"

#include "AdminCommands.h"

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

bool AppServer::start(const QStringList &arguments, QString &error, int &status)
{
    status = -1;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("REDF application server"));
    const QCommandLineOption config(QStringLiteral("config"), QStringLiteral("Settings file (INI)."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption companies(QStringLiteral("companies"),
                                       QStringLiteral("user add: the companies the user may export."),
                                       QStringLiteral("LIST"));
    const QCommandLineOption since(QStringLiteral("since"), QStringLiteral("audit: from this date on."),
                                   QStringLiteral("DATE"));
    parser.addOptions({config, companies, since});
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("user add|disable NAME, user list, audit (else: serve)."));
    parser.addHelpOption();
    parser.process(arguments);
    if (!parser.isSet(config)) {
        error =
            QStringLiteral("usage: redf-appserver --config FILE [user add|disable NAME | user list | audit]");
        return false;
    }

    const std::optional<ServerSettings> settings = ServerSettings::load(parser.value(config), error);
    if (!settings)
        return false;
    if (!parser.positionalArguments().isEmpty()) {
        status = AdminCommands::run(settings->usersFile, parser.positionalArguments(),
                                    {parser.value(companies), parser.value(since)}, stdin, stdout, stderr);
        return false;
    }
    if (!settings->logFile.isEmpty() && !m_log.openFile(settings->logFile, error))
        return false;
    if (!QDir(settings->exportFolder()).exists() && !QDir().mkpath(settings->exportFolder())) {
        error = QStringLiteral("export folder %1 cannot be created").arg(settings->exportFolder());
        return false;
    }

    m_methods = std::make_unique<RegistroServiceMethods>(settings->database, settings->exportFolder());
    RpcServer::Options options;
    options.host = settings->host;
    options.port = settings->port;
    options.maxClients = settings->maxClients;
    options.maxClientsPerPeer = settings->maxClientsPerPeer;
    options.openTimeoutMs = settings->openTimeoutMs;
    options.idleTimeoutMs = settings->idleTimeoutMs;
    options.ftp = {settings->ftpAddress, settings->ftpLogin, settings->ftpPassword, settings->ftpPath};
    options.targetDir = settings->targetDir;
    options.exportRoot = settings->exportFolder();
    options.keepHours = settings->keepHours;
    options.usersFile = settings->usersFile;
    options.tls = settings->tls;
    options.certFile = settings->certFile;
    options.keyFile = settings->keyFile;
    m_server = std::make_unique<RpcServer>(options, *m_methods, m_log);
    return m_server->listen(error);
}

QString AppServer::address() const
{
    return m_server ? m_server->address() : QString();
}
