#include "app/velkor/sync.h"

#include "core/base/thread_pool.h"

namespace quorin {

void run_sync_loop(EventEmitter, ConfigHandle, MemoryHandle, DataPaths) { idle_for_life(); }

}  // namespace quorin
