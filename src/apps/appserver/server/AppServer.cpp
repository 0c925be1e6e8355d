/*
 * Turns a command line into one of three outcomes: a settings check, an administration command or
 * a listening server. start tries them in that order and returns true only when the server
 * listens; the other two give their exit status through status and still return false, so false
 * alone does not mean failure. The server path checks the database, opens the log, creates the
 * export folder and builds the methods object before the RpcServer that uses it. Teardown runs the
 * other way round.
 */
#include "AppServer.h"

#include "AdminCommands.h"
#include "CommandLineText.h"
#include "CompanyDatabase.h"
#include "ServerCheck.h"

#include "RegistroServiceMethods.h"
#include "RpcServer.h"
#include "ServerSettings.h"

#include <QCommandLineParser>
#include <QDir>

// Defined here and not in the header, which only forward-declares the classes that the unique_ptr
// members must be able to delete.
AppServer::AppServer() = default;

AppServer::~AppServer()
{
    m_server.reset(); // before the methods its workers use
}

bool AppServer::start(const QStringList &arguments, QString &error, int &status)
{
    // Stays -1 when the start itself fails, so the caller can tell that from a command that ran or
    // a wrong command line.
    status = -1;
    QCommandLineParser parser;
    const QCommandLineOption config(QStringLiteral("config"),
                                    QStringLiteral("Arquivo de configuração (INI)."),
                                    QStringLiteral("ARQUIVO"));
    const QCommandLineOption companies(QStringLiteral("companies"),
                                       QStringLiteral("user add: as empresas que o usuário pode exportar."),
                                       QStringLiteral("LISTA"));
    const QCommandLineOption since(QStringLiteral("since"), QStringLiteral("audit: a partir desta data."),
                                   QStringLiteral("DATA"));
    parser.addOptions({config, companies, since});
    if (!parser.parse(arguments)) {
        error = CommandLineText::parseError(parser);
        status = UsageStatus;
        return false;
    }
    if (!parser.isSet(config)) {
        error = QStringLiteral(
            "informe o arquivo de configuração: redf-appserver --config ARQUIVO (veja --help)");
        status = UsageStatus;
        return false;
    }
    // The check reports a settings file it cannot read as one of its items.
    if (parser.positionalArguments() == QStringList{QStringLiteral("check")}) {
        status = ServerCheck::run(parser.value(config), stdout);
        return false;
    }

    const std::optional<ServerSettings> settings = ServerSettings::load(parser.value(config), error);
    if (!settings)
        return false;
    // A positional argument means a command, not a server start. A lone "check" has already
    // returned above, while "check" followed by other words arrives here.
    if (!parser.positionalArguments().isEmpty()) {
        status = AdminCommands::run(settings->usersFile, settings->database, parser.positionalArguments(),
                                    {parser.value(companies), parser.value(since), settings->database}, stdin,
                                    stdout, stderr);
        return false;
    }
    // Else the server would say it listens and then fail every generation.
    if (!CompanyDatabase::companies(settings->database, error))
        return false;
    // An empty logFile is no error: openFile is then not called.
    if (!settings->logFile.isEmpty() && !m_log.openFile(settings->logFile, error))
        return false;
    // mkpath also makes missing parent folders. The same path goes to the server below as
    // exportRoot.
    if (!QDir(settings->exportFolder()).exists() && !QDir().mkpath(settings->exportFolder())) {
        error =
            QStringLiteral("não foi possível criar a pasta de exportação %1").arg(settings->exportFolder());
        return false;
    }

    m_methods = std::make_unique<RegistroServiceMethods>(settings->database, settings->registerOptions);
    RpcServer::Options options;
    options.host = settings->host;
    options.port = settings->port;
    options.maxClients = settings->maxClients;
    options.maxClientsPerPeer = settings->maxClientsPerPeer;
    options.openTimeoutMs = settings->openTimeoutMs;
    options.idleTimeoutMs = settings->idleTimeoutMs;
    options.handshakeTimeoutMs = settings->handshakeTimeoutMs;
    options.maxPreLogin = settings->maxPreLogin;
    options.maxPreLoginPerPeer = settings->maxPreLoginPerPeer;
    options.logins.workers = settings->loginWorkers;
    options.logins.capacity = settings->loginQueue;
    options.logins.perPeer = settings->loginQueuePerPeer;
    // These four are matched to the limits by position, not by name: the minute's length, checks
    // per user name, failures before the limit, checks per address. ftp below is filled the same
    // way.
    options.logins.limits = {settings->limitMinuteMs, settings->userChecksPerMinute,
                             settings->failuresBeforeLimit, settings->peerChecksPerMinute};
    options.logLinesPerPeer = settings->logLinesPerPeerPerMinute;
    options.ftp = {settings->ftpAddress, settings->ftpLogin, settings->ftpPassword, settings->ftpPath};
    options.targetDir = settings->targetDir;
    options.exportRoot = settings->exportFolder();
    options.keepHours = settings->keepHours;
    options.loginFile = settings->ftpLoginFile;
    options.usersFile = settings->usersFile;
    options.database = settings->database;
    options.trustedProxies = settings->trustedProxies;
    options.tls = settings->tls;
    options.certFile = settings->certFile;
    options.keyFile = settings->keyFile;
    m_server = std::make_unique<RpcServer>(options, *m_methods);
    return m_server->listen(error);
}

QString AppServer::address() const
{
    return m_server ? m_server->address() : QString();
}
