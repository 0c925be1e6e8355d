/*
 * Carries out one administrator command on the server's store and returns its exit code: 0 when
 * done, 1 when refused or failed, 2 when the command is unknown. run checks the shape of the
 * command and the user name before it opens anything, so a typing mistake never reaches the store.
 * init stands apart, as it opens the store itself in order to upgrade the tables. Results go to
 * out, while prompts and Portuguese error texts go to err, which keeps the CSV output clear of
 * them.
 */
#include "AdminCommands.h"

#include "AuditCsv.h"
#include "CompanyDatabase.h"
#include "PasswordHash.h"
#include "ServerStore.h"

#include <QDateTime>
#include <QRegularExpression>

#include <sodium.h>

#ifndef Q_OS_WIN
#include <termios.h>
#include <unistd.h>
#endif

namespace AdminCommands {

namespace {

constexpr int MaxPasswordBytes = 1024;
constexpr int MinPasswordCharacters = 12;

// Takes the same alphabet and length that nameRefusal explains; change both together, or a refused
// name could get a message that lists no character.
bool validUserName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._@-]{1,64}$"));
    return pattern.match(name).hasMatch();
}

// What a refused user name holds that is not allowed, named so that the administrator sees it.
QString nameRefusal(const QString &name)
{
    if (name.isEmpty() || name.size() > 64)
        return QStringLiteral("o nome de usuário deve ter de 1 a 64 caracteres");
    QStringList refused;
    // Names each refused character once. Spaces and control characters would not be visible in a
    // message, so they appear as code points: "joão silva" gives "ã" and U+0020.
    for (const QChar c : name) {
        const bool allowed = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                             (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' || c == u'-' || c == u'@';
        const QString shown = c.unicode() < 0x20 || c.unicode() == 0x7f || c == u' '
                                  ? QStringLiteral("U+%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper()
                                  : QStringLiteral("\"%1\"").arg(c);
        if (!allowed && !refused.contains(shown))
            refused << shown;
    }
    return QStringLiteral("o nome de usuário só aceita letras sem acento, dígitos, \".\", \"_\", \"-\" e "
                          "\"@\"; recusado: %1")
        .arg(refused.join(QStringLiteral(", ")));
}

// An empty list is valid and means all companies. "01,03" and "1" pass; "01," and "001" do not.
bool validCompanies(const QString &list)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9A-Za-z]{1,2}(,[0-9A-Za-z]{1,2})*$"));
    return list.isEmpty() || pattern.match(list).hasMatch();
}

// One line of in without its line end; nullopt at end of input or when it is too long.
std::optional<QByteArray> readLine(std::FILE *in)
{
    QByteArray line;
    // An int, because EOF must differ from every byte, 0xff included.
    int c = 0;
    while ((c = std::fgetc(in)) != EOF && c != '\n') {
        // Keeps input without a line end from filling the memory.
        if (line.size() > MaxPasswordBytes)
            return std::nullopt;
        line.append(char(c));
    }
    // A last line without a line end still counts; only an end of input with nothing read gives
    // nullopt.
    if (c == EOF && line.isEmpty())
        return std::nullopt;
    // Input with CRLF line ends would otherwise make the carriage return part of the password.
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

#ifndef Q_OS_WIN
std::optional<QByteArray> askHidden(const char *prompt, std::FILE *in, std::FILE *err)
{
    std::fputs(prompt, err);
    std::fflush(err);
    termios saved{};
    const int fd = fileno(in);
    // Fails when in is not a terminal; the echo is then neither changed nor restored.
    const bool hidden = tcgetattr(fd, &saved) == 0;
    if (hidden) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    std::optional<QByteArray> line = readLine(in);
    // Restored before the result is looked at, so a failed read does not leave the terminal
    // without echo.
    if (hidden)
        tcsetattr(fd, TCSAFLUSH, &saved);
    // The user's own Enter was not echoed, so the cursor is still on the prompt's line.
    std::fputs("\n", err);
    return line;
}
#endif

std::optional<QByteArray> readPassword(std::FILE *in, std::FILE *err)
{
#ifndef Q_OS_WIN
    // On a terminal the password is typed blind, so it is asked for twice. From a pipe or file a
    // single line is read without a prompt, which lets scripts supply it.
    if (isatty(fileno(in))) {
        std::optional<QByteArray> first = askHidden("senha: ", in, err);
        const std::optional<QByteArray> second = askHidden("senha de novo: ", in, err);
        // An end of input at either prompt is refused in the same way as two different passwords.
        if (!first || !second || *first != *second) {
            std::fputs("redf-appserver: as senhas digitadas diferem\n", err);
            return std::nullopt;
        }
        return first;
    }
#endif
    std::optional<QByteArray> line = readLine(in);
    if (!line)
        std::fprintf(err, "redf-appserver: nenhuma senha na entrada padrão (uma linha de até %d bytes)\n",
                     MaxPasswordBytes);
    return line;
}

// Returns the exit code 1, so that callers can report and leave in one statement.
int fail(std::FILE *err, const QString &why)
{
    std::fprintf(err, "redf-appserver: %s\n", qPrintable(why));
    return 1;
}

// Why the password is refused, or empty when it may be used.
QString passwordProblem(const QByteArray &password, const QString &name)
{
    // Decoded first so that the minimum counts characters of text rather than bytes: "ação" counts
    // as 4 although it takes 6 bytes in UTF-8.
    const QString text = QString::fromUtf8(password);
    if (text.size() < MinPasswordCharacters)
        return QStringLiteral("a senha tem %1 caractere(s); use ao menos %2")
            .arg(text.size())
            .arg(MinPasswordCharacters);
    // Letter case does not help: for the user administrator1, "Administrator1" is long enough but
    // still refused.
    if (text.compare(name, Qt::CaseInsensitive) == 0)
        return QStringLiteral("a senha não pode ser igual ao nome do usuário");
    return {};
}

// The companies of the list that the company database does not hold, or an error text.
QString unknownCompanies(const QStringList &wanted, const DatabaseSettings &database)
{
    QString error;
    const std::optional<QStringList> known = CompanyDatabase::companies(database, error);
    // A failed lookup comes back as text just like missing companies, so the caller stops on
    // either and no user is stored with unchecked codes.
    if (!known)
        return QStringLiteral("não foi possível conferir as empresas: ") + error;
    QStringList missing;
    for (const QString &code : wanted) {
        // Codes are compared exactly: "1" is reported as missing when the database holds "01".
        if (!known->contains(code))
            missing << code;
    }
    if (missing.isEmpty())
        return {};
    return QStringLiteral("empresa(s) não cadastrada(s) no banco de dados %1: %2")
        .arg(CompanyDatabase::describe(database), missing.join(QStringLiteral(", ")));
}

// Checks the companies before asking for the password, so that nobody types it twice only to learn
// that a code was wrong. The store is written last, when everything else has passed.
int addUser(ServerStore &store, const QString &name, const Options &options, std::FILE *in, std::FILE *err)
{
    if (!validCompanies(options.companies))
        return fail(err,
                    QStringLiteral("--companies recebe códigos de empresa separados por vírgulas (01,03)"));
    // Skipping empty parts turns an empty option into an empty list instead of a list with one
    // empty code.
    const QStringList companies = options.companies.split(u',', Qt::SkipEmptyParts);
    // An empty list names no code to look up, so the company database is not consulted.
    if (!companies.isEmpty()) {
        if (const QString problem = unknownCompanies(companies, options.database); !problem.isEmpty())
            return fail(err, problem);
    }
    std::optional<QByteArray> password = readPassword(in, err);
    if (!password)
        return 1;
    if (const QString problem = passwordProblem(*password, name); !problem.isEmpty()) {
        // The plain password is wiped on this way out as well as after hashing below.
        sodium_memzero(password->data(), size_t(password->size()));
        return fail(err, problem);
    }
    UserRecord user;
    user.name = name;
    user.hash = PasswordHash::hash(*password);
    sodium_memzero(password->data(), size_t(password->size()));
    user.companies = companies;
    // An empty hash means that hashing failed; the user is not stored without a usable one.
    if (user.hash.isEmpty())
        return fail(err, QStringLiteral("memória insuficiente para calcular o hash da senha"));
    QString error;
    if (!store.addUser(user, error))
        return fail(err, error);
    return 0;
}

// Writes CSV with the companies joined by spaces, because a comma would start a new column. A user
// maria limited to two companies and under no login limit gives "maria,yes,01 03,".
int listUsers(const ServerStore &store, std::FILE *out)
{
    std::fputs("user,enabled,companies,limited_since\n", out);
    for (const UserRecord &user : store.users()) {
        const std::optional<QDateTime> limited = store.limitedSince(user.name);
        std::fprintf(out, "%s,%s,%s,%s\n", qPrintable(user.name), user.enabled ? "yes" : "no",
                     user.companies.isEmpty() ? "all" : qPrintable(user.companies.join(u' ')),
                     limited ? qPrintable(limited->toString(Qt::ISODate)) : "");
    }
    return 0;
}

// Lifts the limit the running server set on a user name after failed logins, with its line in the audit.
int unlockUser(ServerStore &store, const QString &name, std::FILE *err)
{
    QString error;
    // Comes before the audit entry, so a name that was under no limit leaves no line in the audit.
    if (!store.setLimited(name, false, error))
        return fail(err, QStringLiteral("o usuário %1 não está sob limite de tentativas").arg(name));
    AuditEntry entry;
    entry.time = QDateTime::currentDateTimeUtc();
    entry.event = QStringLiteral("limit");
    entry.user = name;
    entry.outcome = QStringLiteral("lifted: by the administrator");
    if (!store.append(entry, error))
        return fail(err, error);
    return 0;
}

int printAudit(const ServerStore &store, const Options &options, std::FILE *out, std::FILE *err)
{
    QDateTime since;
    if (!options.since.isEmpty()) {
        // A full date and time is tried first, then a bare date, which counts from the start of
        // that day in local time. Without the option, since stays an invalid QDateTime.
        since = QDateTime::fromString(options.since, Qt::ISODate);
        if (!since.isValid()) {
            const QDate day = QDate::fromString(options.since, Qt::ISODate);
            since = day.isValid() ? day.startOfDay() : QDateTime();
        }
        if (!since.isValid())
            return fail(err, QStringLiteral("--since recebe uma data AAAA-MM-DD ou uma data e hora ISO 8601 "
                                            "(2026-01-31T08:00:00)"));
    }
    // Printed only after --since has been accepted, so a refused call leaves out empty.
    std::fprintf(out, "%s\n", AuditCsv::header().toUtf8().constData());
    for (const AuditEntry &e : store.audit(since))
        std::fprintf(out, "%s\n", AuditCsv::row(e).toUtf8().constData());
    return 0;
}

// Creates or upgrades the tables; run as the role that owns them (the serving role needs no DDL right).
int init(const QString &usersFile, const DatabaseSettings &database, std::FILE *out, std::FILE *err)
{
    ServerStore store(usersFile, database);
    QString error;
    if (!store.open(error, ServerStore::Schema::Upgrade))
        return fail(err, error);
    std::fprintf(out, "%s: as tabelas do servidor estão na versão %d\n", qPrintable(store.where()),
                 store.schemaVersion());
    return 0;
}

} // namespace

int run(const QString &usersFile, const DatabaseSettings &database, const QStringList &command,
        const Options &options, std::FILE *in, std::FILE *out, std::FILE *err)
{
    // value gives an empty string for a word that is not there, so short commands need no size
    // check here and end at the usage text.
    const QString verb = command.value(0);
    const QString action = command.value(1);
    // Sizes must match exactly: "user add" without a name and "user list" with an extra word both
    // get the usage text and exit code 2.
    const bool userCommand =
        verb == u"user" &&
        ((action == u"list" && command.size() == 2) ||
         ((action == u"add" || action == u"disable" || action == u"unlock") && command.size() == 3));
    // Handled before the common path, whose plain open does not ask for an upgrade. It computes no
    // password hash, so it does not wait for libsodium either.
    if (verb == u"init" && command.size() == 1)
        return init(usersFile, database, out, err);
    if (!userCommand && !(verb == u"audit" && command.size() == 1)) {
        std::fputs("redf-appserver: comando desconhecido (veja --help). Uso: redf-appserver --config ARQUIVO "
                   "user add NOME [--companies 01,03] | user disable NOME | user list | user unlock NOME | "
                   "audit [--since AAAA-MM-DD] | init | check\n",
                   err);
        return 2;
    }
    // Covers add, disable and unlock alike, before the name is used in a query or a message.
    if (verb == u"user" && action != u"list" && !validUserName(command.value(2)))
        return fail(err, nameRefusal(command.value(2)));
    if (!PasswordHash::initialize())
        return fail(err, QStringLiteral("não foi possível iniciar a biblioteca libsodium"));
    ServerStore store(usersFile, database);
    QString error;
    if (!store.open(error))
        return fail(err, error);
    if (verb == u"audit")
        return printAudit(store, options, out, err);
    if (action == u"list")
        return listUsers(store, out);
    if (action == u"add")
        return addUser(store, command.value(2), options, in, err);
    if (action == u"unlock")
        return unlockUser(store, command.value(2), err);
    // Only disable is left here: the check of the command let four user actions through, and the
    // other three have returned above.
    if (!store.setEnabled(command.value(2), false, error))
        return fail(err, error);
    return 0;
}

} // namespace AdminCommands
