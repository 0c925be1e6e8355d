/*
 * Reads a secret from the first line of a file, refusing a path that is not a regular file or that
 * grants group or others some permission, such as mode 0640 with its group read bit.
 */
#include "SecretFile.h"

#include <QFile>
#include <QFileInfo>

namespace SecretFile {

std::optional<QString> read(const QString &path, QString &error)
{
    const QFileInfo info(path);
    if (!info.isFile()) {
        error = QStringLiteral("arquivo de senha não encontrado: %1").arg(path);
        return std::nullopt;
    }
    const QFile::Permissions open = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                    QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    if (info.permissions() & open) {
        error =
            QStringLiteral("o arquivo de senha %1 pode ser acessado por outros usuários; restrinja o acesso "
                           "ao dono (chmod 600 %1)")
                .arg(path);
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error =
            QStringLiteral("não foi possível ler o arquivo de senha %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // At most 4096 bytes of the first line are taken. An empty file gives an empty string, not
    // nullopt, so a caller that needs a value must test for that.
    QByteArray secret = file.readLine(4096);
    while (secret.endsWith('\n') || secret.endsWith('\r'))
        secret.chop(1);
    return QString::fromUtf8(secret);
}

} // namespace SecretFile
