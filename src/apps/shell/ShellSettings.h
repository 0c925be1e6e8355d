#pragma once

#include "DatabaseSettings.h"

#include <QString>

// The host shell's settings file (INI): [Database] (DatabaseSettings); [AppServer] (AppServerSettings) and
// [Ftp] (FtpSettings), read again by the in-house library and the screen at each connection or download;
// [Plugin] Path.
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
