#pragma once

#include "DatabaseSettings.h"

#include <QString>

// The host shell's settings file (INI): [Database] Driver, Name, Host, Port, User, PasswordFile;
// [AppServer] Host, Port (read by the in-house library at each connection); [Plugin] Path.
struct ShellSettings
{
    QString file; // absolute path of the settings file
    DatabaseSettings database;
    QString pluginPath; // absolute

    // Reads and checks the file. Raises Exception with a message for the user when the file or a
    // required setting is missing, or a value cannot be read (naming file, section, key and value; the
    // keys read later by the screen, [AppServer] and [Ftp], are checked too). The database password
    // comes from PasswordFile (owner-only) or, when that key is absent, from REDF_DB_PASSWORD.
    static ShellSettings load(const QString &path, const QString &applicationDir);
};
