/*
 * Serialises holders of one path through a process-wide table of mutexes counted by user. The
 * constructor registers under the table's guard, then locks the entry; the destructor unlocks it,
 * then deregisters, the last user erasing it.
 */
#include "NameLock.h"

#include <map>
#include <memory>
#include <mutex>

struct NameLock::Entry
{
    std::mutex mutex;
    int users = 0;
};

namespace {

struct Table
{
    std::mutex guard;
    std::map<QString, std::unique_ptr<NameLock::Entry>> entries;
};

Table &table()
{
    static Table t;
    return t;
}

} // namespace

NameLock::NameLock(const QString &path) : m_path(path)
{
    Table &t = table();
    {
        const std::lock_guard<std::mutex> lock(t.guard);
        std::unique_ptr<Entry> &slot = t.entries[m_path];
        if (!slot)
            slot = std::make_unique<Entry>();
        // Counted before waiting, so a holder that leaves meanwhile does not erase the entry under
        // this one.
        ++slot->users;
        m_entry = slot.get();
    }
    m_entry->mutex.lock();
}

NameLock::~NameLock()
{
    m_entry->mutex.unlock();
    Table &t = table();
    const std::lock_guard<std::mutex> lock(t.guard);
    if (--m_entry->users == 0)
        t.entries.erase(m_path);
}
