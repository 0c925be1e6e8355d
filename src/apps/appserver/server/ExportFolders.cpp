#include "ExportFolders.h"

#include <QDir>
#include <QFileInfo>

#include <sodium.h>

#include <algorithm>
#include <utility>

namespace {
constexpr int TokenBytes = 16; // 128 bits
} // namespace

ExportFolders::ExportFolders(QString root, int keepHours)
    : m_root(std::move(root)), m_keepSecs(qint64(keepHours) * 3600)
{
}

std::optional<QString> ExportFolders::create()
{
    unsigned char random[TokenBytes];
    randombytes_buf(random, sizeof random);
    const QString token =
        QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(random), sizeof random).toHex());
    QDir root(m_root);
    if (!root.mkdir(token))
        return std::nullopt;
    return token;
}

void ExportFolders::remove(const QString &token)
{
    if (!isToken(token))
        return;
    forget(token);
    QDir(folder(token)).removeRecursively();
}

void ExportFolders::remember(const Generation &generation)
{
    m_generations.append(generation);
}

std::optional<Generation> ExportFolders::find(const QString &user, const QString &name) const
{
    for (auto it = m_generations.crbegin(); it != m_generations.crend(); ++it) {
        if (it->user == user && it->name == name)
            return *it;
    }
    return std::nullopt;
}

std::optional<Generation> ExportFolders::byToken(const QString &token) const
{
    for (const Generation &g : m_generations) {
        if (g.token == token)
            return g;
    }
    return std::nullopt;
}

void ExportFolders::forget(const QString &token)
{
    m_generations.removeIf([&](const Generation &g) { return g.token == token; });
}

int ExportFolders::expire()
{
    const QDateTime limit = QDateTime::currentDateTimeUtc().addSecs(-m_keepSecs);
    int removed = 0;
    const QFileInfoList entries =
        QDir(m_root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        if (!isToken(entry.fileName()) || entry.isSymLink() || entry.lastModified().toUTC() > limit)
            continue;
        remove(entry.fileName());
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
