/*
 * Creates the process-wide pool on first use, with QThread's ideal thread count as its maximum.
 */
#include "WorkerPool.h"

#include <QThread>
#include <QThreadPool>

namespace {

class SizedPool : public QThreadPool
{
public:
    // The limit is set in the constructor, before instance can hand the pool out.
    SizedPool() { setMaxThreadCount(QThread::idealThreadCount()); }
};

} // namespace

QThreadPool &WorkerPool::instance()
{
    static SizedPool pool;
    return pool;
}
