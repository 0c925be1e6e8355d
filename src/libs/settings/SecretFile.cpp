/*
 * Hands back the first line of a password file, without its line end, after checking that the file
 * exists and is closed to the group and others. Each check throws before the next step, so a file
 * open to others is refused before any of it is read.
 */
#include "SecretFile.h"

#include "SettingsError.h"

#include <QFile>
#include <QFileInfo>

namespace SecretFile {

bool openToOthers(const QFileInfo &file)
{
    constexpr QFileDevice::Permissions shared = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther;
    // One shared bit is enough: mode 0640 gives true, 0600 gives false.
    return (file.permissions() & shared) != 0;
}

QString read(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        throw SettingsError(QStringLiteral("arquivo de senha não encontrado: %1").arg(path));
    if (openToOthers(info))
        throw SettingsError(QStringLiteral("o arquivo de senha %1 pode ser acessado por outros usuários; "
                                           "restrinja o acesso ao dono (chmod 600 %1)")
                                .arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw SettingsError(
            QStringLiteral("não foi possível ler o arquivo de senha %1: %2").arg(path, file.errorString()));
    // A secret is one short line: the rest of a file that is not one is never read.
    QByteArray secret = file.readLine(4096);
    // Strips "\r\n" as well as "\n"; spaces stay part of the secret, and an empty file gives an
    // empty string.
    while (secret.endsWith('\n') || secret.endsWith('\r'))
        secret.chop(1);
    return QString::fromUtf8(secret);
}

} // namespace SecretFile
