#include "ShellSettings.h"

#include "Exception.h"
#include "SecretFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

QString missing(const QString &group, const QString &key, const QString &file)
{
    return QStringLiteral("Configuração ausente: [%1] %2 em %3.").arg(group, key, file);
}

// A relative path in the file is relative to the file's own folder.
QString resolvePath(const QString &path, const QString &baseDir)
{
    return QDir::cleanPath(QDir(baseDir).absoluteFilePath(path));
}

TDatabaseSettings readDatabase(QSettings &ini, const QString &file, const QString &baseDir)
{
    TDatabaseSettings db;
    ini.beginGroup(QStringLiteral("Database"));
    db.driver = ini.value(QStringLiteral("Driver"), QStringLiteral("QSQLITE")).toString().trimmed();
    db.name = ini.value(QStringLiteral("Name")).toString().trimmed();
    db.host = ini.value(QStringLiteral("Host")).toString().trimmed();
    const QString port = ini.value(QStringLiteral("Port")).toString().trimmed();
    db.user = ini.value(QStringLiteral("User")).toString().trimmed();
    const QString passwordFile = ini.value(QStringLiteral("PasswordFile")).toString().trimmed();
    ini.endGroup();

    if (db.driver != QLatin1String("QSQLITE") && db.driver != QLatin1String("QPSQL"))
        throw Exception(QStringLiteral("Driver de banco de dados não suportado em [Database] Driver: \"%1\" "
                                       "(use QSQLITE ou QPSQL).")
                            .arg(db.driver));
    if (db.name.isEmpty())
        throw Exception(missing(QStringLiteral("Database"), QStringLiteral("Name"), file));
    if (db.driver == QLatin1String("QSQLITE"))
        db.name = resolvePath(db.name, baseDir);
    if (!port.isEmpty()) {
        bool ok = false;
        db.port = port.toInt(&ok);
        if (!ok || db.port <= 0 || db.port > 65535)
            throw Exception(QStringLiteral("Porta inválida em [Database] Port: \"%1\".").arg(port));
    }
    if (!passwordFile.isEmpty())
        db.password = readSecretFile(resolvePath(passwordFile, baseDir));
    else
        db.password = qEnvironmentVariable("REDF_DB_PASSWORD");
    return db;
}

} // namespace

ShellSettings ShellSettings::load(const QString &path, const QString &applicationDir)
{
    const QFileInfo info(path);
    if (!info.isFile())
        throw Exception(QStringLiteral("Arquivo de configuração não encontrado: %1").arg(path));
    ShellSettings settings;
    settings.file = info.absoluteFilePath();
    QSettings ini(settings.file, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        throw Exception(QStringLiteral("Arquivo de configuração ilegível: %1").arg(settings.file));
    const QString baseDir = info.absolutePath();
    settings.database = readDatabase(ini, settings.file, baseDir);
    const QString plugin = ini.value(QStringLiteral("Plugin/Path")).toString().trimmed();
    settings.pluginPath = plugin.isEmpty()
                              ? resolvePath(QStringLiteral("../lib/libPkg_Dcl47213.so"), applicationDir)
                              : resolvePath(plugin, baseDir);
    return settings;
}
