#pragma once

#include <QString>

// Holds, for its lifetime, the lock of one file path, so that two generations (or a generation and a
// deletion) of the same name run one after the other. Different paths do not wait for each other.
class NameLock
{
public:
    explicit NameLock(const QString &path);
    ~NameLock();
    NameLock(const NameLock &) = delete;
    NameLock &operator=(const NameLock &) = delete;

    struct Entry;

private:
    QString m_path;
    Entry *m_entry; // owned by the shared table, which drops it when its last user leaves
};
