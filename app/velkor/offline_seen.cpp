#include "app/velkor/offline_seen.h"

#include "core/base/thread_pool.h"

namespace quorin {

void run_offline_seen_upload_loop(ConfigHandle) { idle_for_life(); }

}  // namespace quorin
