/*
 * Turns a settings file into printed findings and an exit code. run() loads the settings first and
 * stops there if that fails, because the checks take their inputs from them. Otherwise it calls
 * the check functions in turn, and each builds one Item from the same const settings. They hand
 * nothing to each other, so another check needs just a function of the same signature in the list
 * in run(). The check of the export logins changes files outside the process for a moment: it
 * makes a trial login, probes it and undoes it before it returns.
 */
#include "ServerCheck.h"

#include "CompanyDatabase.h"
#include "FtpProbe.h"
#include "ServerSettings.h"
#include "ServerStore.h"
#include "TlsServer.h"
#include "TrialExportLogin.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

namespace ServerCheck {

namespace {

struct Item
{
    QString name;
    // A check that fails must put some text here, since an empty problem is printed as OK and
    // counts as success in run().
    QString problem; // empty: OK
    QString note;    // said after OK
};

void print(std::FILE *out, const Item &item)
{
    // A problem wins over a note, so a note set beside a problem is not shown. With name "X", an
    // empty problem and the note "3 empresa(s)", the line is "X: OK (3 empresa(s))".
    const QString result = !item.problem.isEmpty() ? item.problem
                           : item.note.isEmpty()   ? QStringLiteral("OK")
                                                   : QStringLiteral("OK (%1)").arg(item.note);
    std::fprintf(out, "%s: %s\n", qPrintable(item.name), qPrintable(result));
    // Flushed per item, so a finding is visible while the next check still waits for a database or
    // an FTP server.
    std::fflush(out);
}

QString currentUser()
{
    // The effective user is the one the owner tests below compare with. An account without a
    // passwd entry is shown by its number, so the hints still name someone.
    const passwd *entry = getpwuid(geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(geteuid());
}

Item companyDatabase(const ServerSettings &s)
{
    Item item{
        QStringLiteral("Banco de dados da empresa (%1)").arg(CompanyDatabase::describe(s.database)), {}, {}};
    QString error;
    // No value means the query failed and error says why. An empty list is a success and gives the
    // note "0 empresa(s)".
    const std::optional<QStringList> companies = CompanyDatabase::companies(s.database, error);
    if (!companies)
        item.problem = error;
    else
        item.note = QStringLiteral("%1 empresa(s)").arg(companies->size());
    return item;
}

Item serverDatabase(const ServerSettings &s)
{
    const bool shared = s.database.driver == u"QPSQL"; // the server's tables beside the company's
    Item item{QStringLiteral("Banco do servidor, usuários e auditoria (%1)")
                  .arg(shared ? CompanyDatabase::describe(s.database) : s.usersFile),
              {},
              {}};
    // A missing file is answered before the store is opened. The inner QFileInfo yields the
    // folder's path and the outer one tests that folder: if it cannot be written, creating a user
    // would fail too, so the hint is about the folder first.
    if (!shared && !QFileInfo::exists(s.usersFile)) {
        if (!QFileInfo(QFileInfo(s.usersFile).absolutePath()).isWritable())
            item.problem =
                QStringLiteral("não existe e a pasta dele não pode ser escrita por %1; crie a pasta "
                               "ou mude [Users] File")
                    .arg(currentUser());
        else
            item.problem =
                QStringLiteral("nenhum usuário cadastrado; crie um: redf-appserver --config ARQUIVO "
                               "user add NOME");
        return item;
    }
    ServerStore store(s.usersFile, s.database);
    if (!store.open(item.problem))
        return item;
    // Disabled users do not count: three users with one disabled give 2, and a store with nothing
    // but disabled users is reported like an empty one.
    qsizetype enabled = 0;
    for (const UserRecord &user : store.users())
        enabled += user.enabled ? 1 : 0;
    if (enabled == 0)
        item.problem =
            QStringLiteral("nenhum usuário ativo; crie um: redf-appserver --config ARQUIVO user add "
                           "NOME");
    else
        item.note = QStringLiteral("%1 usuário(s) ativo(s)").arg(enabled);
    return item;
}

Item certificate(const ServerSettings &s)
{
    Item item{QStringLiteral("Certificado TLS (%1, %2)").arg(s.certFile, s.keyFile), {}, {}};
    // Running without TLS is a valid choice, so it passes, but the note spells out the
    // consequence. The certificate and key paths are not looked at in this case.
    if (!s.tls) {
        item.name = QStringLiteral("Certificado TLS");
        item.note = QStringLiteral("TLS desligado por [Server] Tls=false: senhas e dados trafegam sem "
                                   "criptografia");
        return item;
    }
    TlsServer server;
    // Has to come before the dates are read: constFirst() below needs a non-empty list, and it is
    // reached once this call has accepted the same file.
    if (!server.useCertificate(s.certFile, s.keyFile, item.problem))
        return item;
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(s.certFile, QSsl::Pem);
    // Dates are tested for the first certificate of the file alone; the others in the chain are
    // not compared with the clock.
    const QDateTime expiry = chain.constFirst().expiryDate();
    if (expiry < QDateTime::currentDateTimeUtc())
        item.problem =
            QStringLiteral("o certificado venceu em %1; gere ou peça outro e troque [Server] CertFile "
                           "e KeyFile")
                .arg(expiry.toString(Qt::ISODate));
    else if (chain.constFirst().effectiveDate() > QDateTime::currentDateTimeUtc())
        item.problem = QStringLiteral("o certificado só vale a partir de %1 (o relógio desta máquina está "
                                      "certo?)")
                           .arg(chain.constFirst().effectiveDate().toString(Qt::ISODate));
    else
        item.note = QStringLiteral("válido até %1").arg(expiry.toString(Qt::ISODate));
    return item;
}

// The folders of each generation are private only by their unguessable names: nobody else may list or
// change the folder that holds them.
Item exportFolder(const ServerSettings &s)
{
    // The tests below form one chain and the first that fails gives the hint, so a folder with
    // several problems shows them one run at a time. Existence and type come first because owner
    // and modes mean nothing without them.
    const QString folder = s.exportFolder();
    Item item{QStringLiteral("Pasta de exportação (%1)").arg(folder), {}, {}};
    const QFileInfo info(folder);
    const QString user = currentUser();
    if (!info.exists()) {
        item.problem =
            QStringLiteral("não existe; crie-a: install -d -m 750 %1 (dono: %2)").arg(folder, user);
    } else if (!info.isDir()) {
        item.problem = QStringLiteral("não é uma pasta; confira [Ftp] Root e Path");
    } else if (info.ownerId() != geteuid()) {
        item.problem =
            QStringLiteral("pertence a %1, não a %2, que roda o servidor; rode: chown %2 %3")
                .arg(info.owner().isEmpty() ? QString::number(info.ownerId()) : info.owner(), user, folder);
    } else if (info.permissions() & (QFile::WriteGroup | QFile::WriteOther)) {
        // Mode 770 ends here because of the group's write bit, while 750 passes: the group may
        // list the folder but not change it.
        item.problem =
            QStringLiteral("pode ser alterada pelo grupo ou por outros usuários; rode: chmod 750 %1")
                .arg(folder);
    } else if (info.permissions() & QFile::ReadOther) {
        // Mode 755 ends here. Mode 751 does not, because passing through the folder without
        // listing it still requires knowing a name inside.
        item.problem = QStringLiteral("qualquer usuário desta máquina pode listá-la e ver as pastas das "
                                      "exportações; rode: chmod 750 %1")
                           .arg(folder);
    } else if (access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0) {
        // Making an entry in a folder takes both write and search permission, hence the two bits
        // in one call.
        item.problem =
            QStringLiteral("%1 não pode criar pastas nela; rode: chmod u+rwx %2").arg(user, folder);
    }
    return item;
}

Item logFile(const ServerSettings &s)
{
    if (s.logFile.isEmpty())
        return {QStringLiteral("Arquivo de log"),
                {},
                QStringLiteral("na saída de erro: [Log] File não informado")};
    Item item{QStringLiteral("Arquivo de log (%1)").arg(s.logFile), {}, {}};
    const QFileInfo info(s.logFile);
    // An existing log must be a plain file that can be written. For one that does not exist yet,
    // its folder must be writable so that it can be created; the check itself creates nothing.
    if (info.exists() ? !info.isFile() || !info.isWritable() : !QFileInfo(info.absolutePath()).isWritable())
        item.problem = QStringLiteral("%1 não pode escrever nele; confira o dono e as permissões ou mude "
                                      "[Log] File")
                           .arg(currentUser());
    return item;
}

FtpSettings probeSettings(const ServerSettings &s)
{
    // Starts from a copy of the configured TLS choices, so the probe connects under the same
    // rules, and replaces just the two waits. With waits shorter than a slow refusal, a wrong
    // password would look like a timeout.
    FtpSettings settings = s.ftpTls;
    settings.connectTimeoutSec = 10; // above the 3 s some servers take to refuse a login
    settings.responseTimeoutSec = 10;
    return settings;
}

// A reason that names the key to mend needs no other hint.
QString withHint(const QString &reason, const QString &hint)
{
    return reason.contains(QLatin1StringView("[Ftp]")) ? reason : reason + QStringLiteral("; ") + hint;
}

Item sharedFtpLogin(const ServerSettings &s)
{
    Item item{QStringLiteral("Login FTP (%1 em %2, pasta %3)")
                  .arg(s.ftpLogin, s.ftpAddress, s.ftpPath.isEmpty() ? QStringLiteral("inicial") : s.ftpPath),
              {},
              {}};
    const FtpResult result =
        FtpProbe::login({s.ftpAddress, s.ftpLogin, s.ftpPassword}, s.ftpPath, probeSettings(s));
    // The hint lists the keys that feed this probe; withHint() leaves it out when the error
    // already points at an [Ftp] key.
    if (!result.ok)
        item.problem =
            withHint(result.error, QStringLiteral("confira [Ftp] Address, Login, PasswordFile e Path"));
    return item;
}

// The login file is rewritten whole at each export: a new file beside it, then renamed over it.
QString loginFileProblem(const QString &file)
{
    // Returns the first problem found, or an empty text. A missing file is fine as long as its
    // folder exists, since an export can create it.
    const QFileInfo info(file);
    const QString folder = info.absolutePath();
    const QString user = currentUser();
    if (info.exists()) {
        if (!info.isFile())
            return QStringLiteral("%1 não é um arquivo; mude [Ftp] LoginFile").arg(file);
        if (info.ownerId() != geteuid())
            return QStringLiteral("%1 pertence a %2, não a %3, que roda o servidor; rode: chown %3 %1")
                .arg(file, info.owner().isEmpty() ? QString::number(info.ownerId()) : info.owner(), user);
        // One of these bits is enough to refuse: mode 640 fails on the group's read bit, 600
        // passes.
        constexpr QFile::Permissions open = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                            QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        if (info.permissions() & open)
            return QStringLiteral("%1 pode ser lido ou alterado por outros usuários; rode: chmod 600 %1")
                .arg(file);
    } else if (!QFileInfo(folder).isDir()) {
        return QStringLiteral("a pasta %1 de [Ftp] LoginFile não existe; crie-a (dono: %2)")
            .arg(folder, user);
    }
    // Tested for an existing file as well, because the rename needs write access to the folder and
    // not just to the file.
    if (access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        return QStringLiteral("%1 não pode criar arquivos na pasta %2, onde %3 é regravado (um novo ao lado, "
                              "depois renomeado); dê a %1 escrita nela ou mude [Ftp] LoginFile")
            .arg(user, folder, info.fileName());
    return {};
}

// The FTP server must take the logins from the login file and give each the folder of its name under
// the export folder: a throw-away export shows it does, and goes again.
Item exportFtpLogins(const ServerSettings &s)
{
    Item item{
        QStringLiteral("Logins FTP das exportações (%1, servidor %2)").arg(s.ftpLoginFile, s.ftpAddress),
        {},
        {}};
    // Runs before the trial, so that wrong owners or modes get their own hint instead of a failed
    // write.
    item.problem = loginFileProblem(s.ftpLoginFile);
    if (!item.problem.isEmpty())
        return item;
    TrialExportLogin trial(s.exportFolder(), s.ftpLoginFile);
    if (!trial.make(item.problem))
        return item;
    // Logs in with the trial's own credentials and looks for its file, so success covers both
    // halves: the login was accepted and it led to the right folder.
    const FtpResult result = FtpProbe::find({s.ftpAddress, trial.login(), trial.password()},
                                            TrialExportLogin::fileName(), probeSettings(s));
    if (!result.ok)
        item.problem =
            withHint(result.error, QStringLiteral("confira [Ftp] Address e se o servidor FTP lê os logins de "
                                                  "[Ftp] LoginFile, cada um na pasta de mesmo nome em %1")
                                       .arg(s.exportFolder()));
    QString undoError;
    // Runs whether or not the probe succeeded, otherwise a failed check would leave its login
    // behind. If both fail, the two texts are joined with "; " so that neither hides the other.
    if (!trial.undo(undoError))
        item.problem = item.problem.isEmpty() ? undoError : item.problem + QStringLiteral("; ") + undoError;
    if (item.problem.isEmpty())
        item.note = s.ftpTls.requireTls ? QStringLiteral("login de teste aceito com TLS e removido")
                                        : QStringLiteral("login de teste aceito sem TLS, por [Ftp] "
                                                         "RequireTls=false, e removido");
    return item;
}

Item ftpLogin(const ServerSettings &s)
{
    // An empty LoginFile means one shared login for all clients; a set one means a login per
    // export. The two cases are exclusive.
    return s.ftpLoginFile.isEmpty() ? sharedFtpLogin(s) : exportFtpLogins(s);
}

} // namespace

int run(const QString &settingsFile, std::FILE *out)
{
    Item settingsItem{
        QStringLiteral("Configuração (%1)").arg(QFileInfo(settingsFile).absoluteFilePath()), {}, {}};
    // On failure the reason lands in settingsItem.problem, and the advice below is appended to it.
    const std::optional<ServerSettings> settings = ServerSettings::load(settingsFile, settingsItem.problem);
    if (!settings) {
        settingsItem.problem +=
            QStringLiteral(" Corrija e rode check de novo: os outros itens dependem da configuração.");
        print(out, settingsItem);
        return 1;
    }
    print(out, settingsItem);
    bool allOk = true;
    // The order here is the order of the output. The check runs before allOk is combined, so a
    // failure does not skip the rest: with one of the six failing, seven lines are printed,
    // counting the settings, and the result is 1.
    for (const auto check : {companyDatabase, serverDatabase, certificate, exportFolder, logFile, ftpLogin}) {
        const Item item = check(*settings);
        print(out, item);
        allOk = allOk && item.problem.isEmpty();
    }
    return allOk ? 0 : 1;
}

} // namespace ServerCheck
