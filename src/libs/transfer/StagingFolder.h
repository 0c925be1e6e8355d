#pragma once

#include <QString>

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

// Removes the staging folders in base that no live extraction owns; how many went.
int removeAbandoned(const QString &base);

} // namespace StagingFolder
