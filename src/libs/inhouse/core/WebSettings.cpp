#include "WebSettings.h"

#include "Exception.h"

#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>

namespace {

QMutex settingsMutex;
QString settingsPath;

QString path()
{
    QString file = WebSettings::settingsFile();
    if (file.isEmpty())
        throw Exception(QStringLiteral("Arquivo de configuração não definido para o servidor de aplicação."));
    if (!QFileInfo(file).isFile())
        throw Exception(QStringLiteral("Arquivo de configuração não encontrado: %1.").arg(file));
    return file;
}

// The trimmed text of [AppServer] key, read anew from the file.
QString appServerValue(const QString &key)
{
    const QString file = path();
    QSettings settings(file, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        throw Exception(QStringLiteral("Arquivo de configuração ilegível: %1.").arg(file));
    QString value = settings.value(QStringLiteral("AppServer/") + key).toString().trimmed();
    if (value.isEmpty())
        throw Exception(QStringLiteral("Configuração ausente: [AppServer] %1 em %2.").arg(key, file));
    return value;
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
    const QMutexLocker lock(&settingsMutex);
    return settingsPath;
}

} // namespace WebSettings

QString WebURL()
{
    return appServerValue(QStringLiteral("Host"));
}

int WebPort()
{
    const QString text = appServerValue(QStringLiteral("Port"));
    bool ok = false;
    const int port = text.toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        throw Exception(
            QStringLiteral("Porta inválida para o servidor de aplicação: \"%1\" ([AppServer] Port em %2).")
                .arg(text, WebSettings::settingsFile()));
    return port;
}
