/*
 * Keeps three things in step for an export: its folder on disk, its row in the store and, when
 * logins are set, its FTP login. create makes the folder and the row, remember marks the row
 * ready, and loginPassword adds the login when it is first asked for. remove and expire take them
 * away again. The token, which is also the folder's name, ties them together.
 */
#include "ExportFolders.h"

#include "ExportLogins.h"
#include "ServerLog.h"

#include <QDir>
#include <QFileInfo>

#include <sodium.h>

#include <algorithm>
#include <utility>

namespace {
constexpr int TokenBytes = 16; // 128 bits
} // namespace

ExportFolders::ExportFolders(QString root, int keepHours, ServerStore &store)
    : m_root(std::move(root)), m_keepSecs(qint64(keepHours) * 3600), m_store(store)
{
}

std::optional<QString> ExportFolders::makeFolder(const QString &root)
{
    unsigned char random[TokenBytes];
    randombytes_buf(random, sizeof random);
    // Sixteen bytes give 32 lower-case hex digits, the form isToken accepts. mkdir fails on a name
    // that exists, so an old folder is not taken over.
    const QString token =
        QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(random), sizeof random).toHex());
    // The owner writes, the export root's group (the FTP daemon's) enters and reads, others nothing.
    if (!QDir(root).mkdir(token, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                     QFile::ExeGroup))
        return std::nullopt;
    return token;
}

std::optional<QString> ExportFolders::create()
{
    const std::optional<QString> made = makeFolder(m_root);
    if (!made)
        return std::nullopt;
    const QString &token = *made;
    QString error;
    if (!m_store.addExport(token, error)) {
        ServerLog::event(QStringLiteral("export not recorded: ") + error.left(300));
        // Without a row no user could be matched to this folder, so it goes at once.
        QDir(folder(token)).removeRecursively();
        return std::nullopt;
    }
    return token;
}

void ExportFolders::remove(const QString &token)
{
    // Guards the recursive delete below: an empty token would make folder() name the export root
    // itself.
    if (!isToken(token))
        return;
    // The row goes last, so a removal cut short leaves it for a later expire to find.
    dropLogin(token);
    QDir(folder(token)).removeRecursively();
    forget(token);
}

void ExportFolders::dropLogin(const QString &token)
{
    m_passwords.remove(token);
    QString error;
    if (m_logins && m_logins->has(token) && !m_logins->remove(token, error))
        ServerLog::event(QStringLiteral("FTP login of an export not removed: ") + error);
}

std::optional<QString> ExportFolders::loginPassword(const QString &token)
{
    if (!m_logins)
        return std::nullopt;
    // ExportLogins keeps only hashes, so the plain password must be remembered here: add refuses a
    // token it already holds.
    if (const auto known = m_passwords.constFind(token); known != m_passwords.cend())
        return *known;
    if (!m_store.readyExport(token))
        return std::nullopt;
    QString error;
    std::optional<QString> password = m_logins->add(token, error);
    if (!password) {
        ServerLog::event(QStringLiteral("FTP login of an export not made: ") + error);
        return std::nullopt;
    }
    m_passwords.insert(token, *password);
    return password;
}

void ExportFolders::dropOrphanLogins()
{
    // keys() is a copy, needed because dropLogin removes from m_passwords during the loop.
    const QStringList tokens = m_passwords.keys();
    for (const QString &token : tokens) {
        if (!m_store.hasExport(token))
            dropLogin(token);
    }
}

void ExportFolders::remember(const Generation &generation)
{
    QString error;
    if (!m_store.exportReady(generation, error))
        ServerLog::event(QStringLiteral("export not recorded: ") + error.left(300));
}

std::optional<Generation> ExportFolders::find(const QString &user, const QString &name) const
{
    return m_store.latestExport(user, name);
}

std::optional<Generation> ExportFolders::byToken(const QString &token) const
{
    return m_store.readyExport(token);
}

void ExportFolders::forget(const QString &token)
{
    m_store.removeExport(token);
}

int ExportFolders::expire()
{
    // With keepHours 24, the limit is 86400 seconds ago.
    const QDateTime limit = QDateTime::currentDateTimeUtc().addSecs(-m_keepSecs);
    int removed = 0;
    for (const QString &token : m_store.staleExports(limit)) {
        remove(token);
        ++removed;
    }
    // Folders no server has a row for (made before the rows were kept, or whose row went first) go
    // by their age.
    const QFileInfoList entries =
        QDir(m_root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        // Other folders and links are left alone. So is a folder newer than the limit: create
        // makes the folder before its row, so a missing row may just not be written yet.
        if (!isToken(entry.fileName()) || entry.isSymLink() || entry.lastModified().toUTC() > limit ||
            m_store.hasExport(entry.fileName()))
            continue;
        dropLogin(entry.fileName());
        QDir(entry.filePath()).removeRecursively();
        ++removed;
    }
    return removed;
}

bool ExportFolders::isToken(const QString &name)
{
    return name.size() == qsizetype{TokenBytes} * 2 && std::all_of(name.begin(), name.end(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
           });
}
