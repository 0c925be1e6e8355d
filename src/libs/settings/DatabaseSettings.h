#pragma once

#include <QString>

class SettingsReader;

// The company database as the [Database] section of the shell's and the server's settings names it.
struct DatabaseSettings
{
    QString driver = QStringLiteral("QSQLITE"); // QSQLITE or QPSQL
    QString name;                               // file (SQLite, absolute) or database name
    QString host;
    int port = 0; // 0: the driver's default
    QString user;
    QString password; // never logged

    // Reads [Database] Driver, Name, Host, Port, User and PasswordFile (owner-only; without it the
    // password comes from REDF_DB_PASSWORD). Raises SettingsError for a missing Name, an unknown driver,
    // a value that cannot be read or a password file that cannot be used.
    static DatabaseSettings read(const SettingsReader &ini);
};
