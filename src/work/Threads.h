#pragma once

// The process's threads and their memory, shaped once at start-up, before any other thread.

namespace work {

// Bounds what each thread costs in address space, and starts Qt's own pool for good, so that
// nothing later waits for a thread of Qt's that the system refused. Returns how many of Qt's
// threads run.
int prepareThreads();

} // namespace work
