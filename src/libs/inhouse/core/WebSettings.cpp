/*
 * Answers where the application server is by reading the settings file again on each request. The
 * file's path is the one piece of shared state, kept under a mutex, and must be set before WebURL
 * or WebPort is called. Both take the same route: check the path, read the section, then refuse a
 * value that is absent.
 */
#include "WebSettings.h"

#include "AppServerSettings.h"
#include "Exception.h"
#include "SettingsError.h"
#include "SettingsReader.h"

#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex settingsMutex;
QString settingsPath;

QString path()
{
    QString file = WebSettings::settingsFile();
    if (file.isEmpty())
        throw Exception(QStringLiteral("Arquivo de configuração não definido para o servidor de aplicação."));
    // isFile also refuses a directory, so the reader is handed a path that named an existing file.
    if (!QFileInfo(file).isFile())
        throw Exception(QStringLiteral("Arquivo de configuração não encontrado: %1.").arg(file));
    return file;
}

// [AppServer], read anew from the file; only the key asked for must be there and readable.
AppServerSettings appServer(const QString &file)
{
    // Callers then have one exception type to handle for every failure raised here.
    try {
        return AppServerSettings::readKeepingDefaults(SettingsReader(file));
    } catch (const SettingsError &refused) {
        throw Exception(refused.text());
    }
}

[[noreturn]] void absent(const QString &key, const QString &file)
{
    throw Exception(QStringLiteral("Configuração ausente: [AppServer] %1 em %2.").arg(key, file));
}

} // namespace

namespace WebSettings {

void setSettingsFile(const QString &file)
{
    const QMutexLocker lock(&settingsMutex);
    settingsPath = file;
}

QString settingsFile()
{
    // The copy is made while the lock is held, so a concurrent setSettingsFile cannot change it
    // midway.
    const QMutexLocker lock(&settingsMutex);
    return settingsPath;
}

} // namespace WebSettings

QString WebURL()
{
    // Kept in a local so that an error names the very file that was read, even if the setting
    // changes meanwhile.
    const QString file = path();
    const AppServerSettings server = appServer(file);
    if (server.host.isEmpty())
        absent(QStringLiteral("Host"), file);
    return server.host;
}

int WebPort()
{
    const QString file = path();
    const AppServerSettings server = appServer(file);
    // Looked up before the zero test, so a port that is present but unreadable is reported with
    // its own text and not as missing.
    const auto unreadable = server.unreadable.constFind(QStringLiteral("Port"));
    if (unreadable != server.unreadable.cend())
        throw Exception(
            QStringLiteral("Porta inválida para o servidor de aplicação: \"%1\" ([AppServer] Port em %2).")
                .arg(*unreadable, file));
    if (server.port == 0)
        absent(QStringLiteral("Port"), file);
    return server.port;
}
