#pragma once

#include <QString>
#include <QTemporaryDir>

#include <optional>

// The extraction's staging folders (".redf-extract-*" in the target folder). A live extraction holds a
// lock on its folder's ".owner" file; a folder whose lock nobody holds was left by a shell that died, and
// the next extraction into that target removes it.
namespace StagingFolder {

// Holds the lock of one staging folder while it lives.
class Lock
{
public:
    explicit Lock(const QString &folder);
    ~Lock();
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;
    bool isHeld() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// A new staging folder in base, locked while this lives and removed with it (with what is left in it).
class Folder
{
public:
    explicit Folder(const QString &base);
    bool isValid() const { return !m_root.isEmpty(); }
    // Its canonical path, so that no link lies on it; empty when it could not be made.
    const QString &root() const { return m_root; }

private:
    QTemporaryDir m_dir;
    QString m_root;
    std::optional<Lock> m_lock; // released before the folder goes
};

// Removes the staging folders in base that no live extraction owns; how many went.
int removeAbandoned(const QString &base);

} // namespace StagingFolder
