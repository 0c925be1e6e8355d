/*
 * Checks a password file's existence and permissions before opening it, then returns its first
 * line without the line ending.
 */
#include "SecretFile.h"

#include "Exception.h"

#include <QFile>
#include <QFileInfo>

QString readSecretFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        throw Exception(QStringLiteral("Arquivo de senha não encontrado: %1").arg(path));
    constexpr auto open = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // One of these six bits is enough to refuse: mode 0640 fails, while 0600 and 0400 pass.
    if (info.permissions() & open)
        throw Exception(QStringLiteral("O arquivo de senha %1 pode ser acessado por outros usuários. "
                                       "Restrinja o acesso ao dono (chmod 600 %1).")
                            .arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Não foi possível ler o arquivo de senha %1.").arg(path));
    // Only line-ending characters are removed, so other blanks count as part of the password. An
    // empty file gives an empty string.
    QByteArray line = file.readLine();
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}
