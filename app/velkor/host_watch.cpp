#include "app/velkor/host_watch.h"

#include <mutex>

#include "core/base/thread_pool.h"

namespace quorin {

void start_host_watch() {
    static std::once_flag once;
    std::call_once(once, [] { (void)spawn_worker("host-watch", [] { idle_for_life(); }); });
}

}  // namespace quorin
