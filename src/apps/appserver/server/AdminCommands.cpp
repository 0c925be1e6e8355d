#include "AdminCommands.h"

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

bool validUserName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
    return pattern.match(name).hasMatch();
}

bool validCompanies(const QString &list)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9A-Za-z]{1,2}(,[0-9A-Za-z]{1,2})*$"));
    return list.isEmpty() || pattern.match(list).hasMatch();
}

// One line of in without its line end; nullopt at end of input or when it is too long.
std::optional<QByteArray> readLine(std::FILE *in)
{
    QByteArray line;
    int c = 0;
    while ((c = std::fgetc(in)) != EOF && c != '\n') {
        if (line.size() > MaxPasswordBytes)
            return std::nullopt;
        line.append(char(c));
    }
    if (c == EOF && line.isEmpty())
        return std::nullopt;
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
    const bool hidden = tcgetattr(fd, &saved) == 0;
    if (hidden) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    std::optional<QByteArray> line = readLine(in);
    if (hidden)
        tcsetattr(fd, TCSAFLUSH, &saved);
    std::fputs("\n", err);
    return line;
}
#endif

std::optional<QByteArray> readPassword(std::FILE *in, std::FILE *err)
{
#ifndef Q_OS_WIN
    if (isatty(fileno(in))) {
        std::optional<QByteArray> first = askHidden("password: ", in, err);
        const std::optional<QByteArray> second = askHidden("password again: ", in, err);
        if (!first || !second || *first != *second) {
            std::fputs("redf-appserver: the passwords differ\n", err);
            return std::nullopt;
        }
        return first;
    }
#endif
    std::optional<QByteArray> line = readLine(in);
    if (!line)
        std::fprintf(err, "redf-appserver: no password on standard input (at most %d bytes)\n",
                     MaxPasswordBytes);
    return line;
}

int fail(std::FILE *err, const QString &why)
{
    std::fprintf(err, "redf-appserver: %s\n", qPrintable(why));
    return 1;
}

int addUser(ServerStore &store, const QString &name, const Options &options, std::FILE *in, std::FILE *err)
{
    if (!validCompanies(options.companies))
        return fail(err, QStringLiteral("--companies takes company codes separated by commas (01,03)"));
    std::optional<QByteArray> password = readPassword(in, err);
    if (!password)
        return 1;
    if (password->isEmpty())
        return fail(err, QStringLiteral("an empty password is not accepted"));
    UserRecord user;
    user.name = name;
    user.hash = PasswordHash::hash(*password);
    sodium_memzero(password->data(), size_t(password->size()));
    user.companies = options.companies.split(u',', Qt::SkipEmptyParts);
    if (user.hash.isEmpty())
        return fail(err, QStringLiteral("not enough memory to hash the password"));
    QString error;
    if (!store.addUser(user, error))
        return fail(err, error);
    return 0;
}

int listUsers(const ServerStore &store, std::FILE *out)
{
    std::fputs("user,enabled,companies\n", out);
    for (const UserRecord &user : store.users())
        std::fprintf(out, "%s,%s,%s\n", qPrintable(user.name), user.enabled ? "yes" : "no",
                     user.companies.isEmpty() ? "all" : qPrintable(user.companies.join(u' ')));
    return 0;
}

// A CSV field: quoted when it holds a separator, a quote or a line end; a leading formula sign is
// defused so that a spreadsheet shows the text.
QString csv(QString field)
{
    if (!field.isEmpty() && QStringLiteral("=+-@").contains(field.front()))
        field.prepend(u'\'');
    if (field.contains(u',') || field.contains(u'"') || field.contains(u'\n') || field.contains(u'\r'))
        return u'"' + field.replace(u'"', QStringLiteral("\"\"")) + u'"';
    return field;
}

int printAudit(const ServerStore &store, const Options &options, std::FILE *out, std::FILE *err)
{
    QDateTime since;
    if (!options.since.isEmpty()) {
        since = QDateTime::fromString(options.since, Qt::ISODate);
        if (!since.isValid()) {
            const QDate day = QDate::fromString(options.since, Qt::ISODate);
            since = day.isValid() ? day.startOfDay() : QDateTime();
        }
        if (!since.isValid())
            return fail(err, QStringLiteral("--since takes a date YYYY-MM-DD or an ISO date and time"));
    }
    std::fputs("time,event,user,peer,company,tax,registration,first_day,last_day,file,size,sha256,outcome\n",
               out);
    for (const AuditEntry &e : store.audit(since)) {
        const QStringList fields{e.time.toString(Qt::ISODate),
                                 e.event,
                                 e.user,
                                 e.peer,
                                 e.company,
                                 e.tax,
                                 e.registration,
                                 e.firstDay.toString(Qt::ISODate),
                                 e.lastDay.toString(Qt::ISODate),
                                 e.file,
                                 e.size >= 0 ? QString::number(e.size) : QString(),
                                 e.sha256,
                                 e.outcome};
        QStringList line;
        for (const QString &field : fields)
            line << csv(field);
        std::fprintf(out, "%s\n", line.join(u',').toUtf8().constData());
    }
    return 0;
}

} // namespace

int run(const QString &usersFile, const QStringList &command, const Options &options, std::FILE *in,
        std::FILE *out, std::FILE *err)
{
    const QString verb = command.value(0);
    const QString action = command.value(1);
    const bool userCommand =
        verb == u"user" && ((action == u"list" && command.size() == 2) ||
                            ((action == u"add" || action == u"disable") && command.size() == 3));
    if (!userCommand && !(verb == u"audit" && command.size() == 1)) {
        std::fputs(
            "usage: redf-appserver --config FILE user add NAME [--companies 01,03] | user disable NAME | "
            "user list | audit [--since DATE]\n",
            err);
        return 2;
    }
    if (verb == u"user" && action != u"list" && !validUserName(command.value(2)))
        return fail(err, QStringLiteral("a user name has 1 to 64 letters, digits, \".\", \"_\" or \"-\""));
    if (!PasswordHash::initialize())
        return fail(err, QStringLiteral("libsodium cannot be initialised"));
    ServerStore store(usersFile);
    QString error;
    if (!store.open(error))
        return fail(err, error);
    if (verb == u"audit")
        return printAudit(store, options, out, err);
    if (action == u"list")
        return listUsers(store, out);
    if (action == u"add")
        return addUser(store, command.value(2), options, in, err);
    if (!store.setEnabled(command.value(2), false, error))
        return fail(err, error);
    return 0;
}

} // namespace AdminCommands
