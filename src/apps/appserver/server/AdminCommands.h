#pragma once

#include "DatabaseSettings.h"

#include <QString>
#include <QStringList>

#include <cstdio>

// The server's administration commands, run on its own database and then ended:
//   user add NAME [--companies 01,03]   password from standard input (asked twice on a terminal)
//   user disable NAME
//   user list                           with when a user name's logins began to be slowed
//   user unlock NAME                    lifts that limit
//   audit [--since DATE]                CSV on standard output
//   init                                creates or upgrades the server's tables
namespace AdminCommands {

struct Options
{
    QString companies;         // user add: the companies the user may export, comma-separated; empty: all
    QString since;             // audit: "YYYY-MM-DD" or an ISO date and time
    DatabaseSettings database; // user add: where the companies named must exist
};

// The exit status: 0 done, 1 failed (reason on err), 2 a wrong command.
// The server's tables are in database when it is PostgreSQL, else in the SQLite file usersFile.
int run(const QString &usersFile, const DatabaseSettings &database, const QStringList &command,
        const Options &options, std::FILE *in, std::FILE *out, std::FILE *err);

} // namespace AdminCommands
