/*
 * Creates staging folders marked by a locked owner file and sweeps away those whose owner is gone.
 * The lock is the sign of life: the kernel drops it when its holder exits, even by a crash, so a
 * later removeAbandoned can tell a dead folder from one in use.
 */
#include "StagingFolder.h"

#include "TransferLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QString OwnerFile = QStringLiteral("/.owner");
const QString Prefix = QStringLiteral(".redf-extract-");
// A folder without its lock file is either being made this moment or older than any lock: only an old
// one is taken for abandoned.
constexpr qint64 UnlockedGraceSecs = 600;

// O_CLOEXEC keeps a started program from inheriting the descriptor, and with it the lock.
int openOwner(const QString &folder, int flags)
{
    return ::open(QFile::encodeName(folder + OwnerFile).constData(), flags | O_CLOEXEC | O_NOFOLLOW, 0600);
}

bool abandoned(const QFileInfo &folder)
{
    const int fd = openOwner(folder.absoluteFilePath(), O_RDONLY);
    if (fd < 0)
        return folder.lastModified().secsTo(QDateTime::currentDateTime()) > UnlockedGraceSecs;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0; // released when fd closes
    ::close(fd);
    return free;
}

} // namespace

// O_EXCL makes an owner file that already exists a failure. A negative m_fd means that no lock is
// held.
StagingFolder::Lock::Lock(const QString &folder) : m_fd(openOwner(folder, O_RDWR | O_CREAT | O_EXCL))
{
    if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

StagingFolder::Lock::~Lock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

StagingFolder::Folder::Folder(const QString &base) : m_dir(base + u'/' + Prefix + QStringLiteral("XXXXXX"))
{
    if (!m_dir.isValid())
        return;
    // canonicalFilePath is empty when the path does not resolve; no lock is then taken.
    m_root = QFileInfo(m_dir.path()).canonicalFilePath();
    if (!m_root.isEmpty())
        m_lock.emplace(m_root);
}

int StagingFolder::removeAbandoned(const QString &base)
{
    int removed = 0;
    const QFileInfoList entries =
        QDir(base).entryInfoList({Prefix + u'*'}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // A link that matches the prefix is skipped, so its target is not judged or emptied.
        if (entry.isSymLink() || !abandoned(entry))
            continue;
        if (QDir(entry.absoluteFilePath()).removeRecursively()) {
            qCInfo(lcTransfer) << "Removed the staging folder" << entry.fileName()
                               << "of an extraction that ended";
            ++removed;
        }
    }
    return removed;
}
