#pragma once

class QThreadPool;

// The threads every generation of this process shares for work that never waits: formatting documents
// and deflating blocks. Sized to the cores; destroyed at exit, after its threads have finished.
class WorkerPool
{
public:
    static QThreadPool &instance();
};
