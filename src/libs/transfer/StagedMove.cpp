/*
 * Moves staged entries into place one rename at a time and remembers which ones landed. At the
 * first failure it renames those back and throws; an entry that cannot be put back is only logged,
 * and the rest are still tried.
 */
#include "StagedMove.h"

#include "ArchivePath.h"
#include "Exception.h"
#include "TransferLog.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>

namespace {

bool renameNoReplace(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
#ifdef RENAME_NOREPLACE
    return ::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0;
#else
    // exists() follows links and is false for a dangling one, so the link itself is tested as
    // well.
    const QFileInfo there(to);
    return !there.exists() && !there.isSymLink() && std::rename(source.constData(), target.constData()) == 0;
#endif
}

bool renameReplacing(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

void StagedMove::run(const QString &stagingRoot, const QString &base, const QStringList &topLevel,
                     const QString &registerName)
{
    QStringList order = topLevel;
    // {reg, a, b} becomes {a, b, reg}; a register that is not listed is not added. Being last, it
    // has replaced nothing yet when an earlier move fails, so the way back has no overwritten file
    // to restore.
    if (order.removeOne(registerName))
        order.append(registerName);
    QStringList moved;
    for (const QString &top : order) {
        const QString from = stagingRoot + u'/' + top;
        const QString to = base + u'/' + top;
        const bool ok = top == registerName ? renameReplacing(from, to) : renameNoReplace(from, to);
        if (ok) {
            moved.append(top);
            continue;
        }
        // Saved at once, because the logging below may change errno.
        const int error = errno;
        qCWarning(lcTransfer) << "Moving" << from << "to" << to << "failed:" << std::strerror(error);
        for (const QString &back : moved) {
            if (!renameNoReplace(base + u'/' + back, stagingRoot + u'/' + back))
                qCWarning(lcTransfer) << "Putting back" << back << "failed:" << std::strerror(errno);
        }
        throw Exception(
            QStringLiteral("Não foi possível gravar %1 no diretório de destino; nada foi extraído.")
                .arg(ArchivePath::shown(top)));
    }
}
