/*
 * Builds the database settings from one section, stopping at the first value that cannot be used.
 * The driver is settled first because it decides how Name is read.
 */
#include "DatabaseSettings.h"

#include "SettingsError.h"
#include "SettingsReader.h"

DatabaseSettings DatabaseSettings::read(const SettingsReader &ini)
{
    const QString section = QStringLiteral("Database");
    DatabaseSettings db;
    db.driver = ini.text(section, QStringLiteral("Driver"), db.driver);
    if (db.driver != QLatin1String("QSQLITE") && db.driver != QLatin1String("QPSQL"))
        ini.refuse(section, QStringLiteral("Driver"),
                   QStringLiteral("driver não suportado; use QSQLITE ou QPSQL"));
    if (!ini.has(section, QStringLiteral("Name")))
        throw SettingsError(QStringLiteral("Configuração ausente: [Database] Name em %1.").arg(ini.file()));
    // An SQLite name is a file, so it is resolved as a path; a PostgreSQL name must stay plain
    // text.
    db.name = db.driver == QLatin1String("QSQLITE") ? ini.path(section, QStringLiteral("Name"))
                                                    : ini.text(section, QStringLiteral("Name"));
    db.host = ini.text(section, QStringLiteral("Host"));
    db.port = ini.integer(section, QStringLiteral("Port"), 0, 1, 65535);
    db.user = ini.text(section, QStringLiteral("User"));
    // The environment variable is consulted only when the PasswordFile key is absent, so a
    // password file that cannot be used is not replaced by it.
    db.password = ini.has(section, QStringLiteral("PasswordFile"))
                      ? ini.secret(section, QStringLiteral("PasswordFile"))
                      : qEnvironmentVariable("REDF_DB_PASSWORD");
    return db;
}
