/*
 * Starts one worker that watches the server hosts; the atomic flag lets only the first caller
 * through, and a failed spawn ends the process.
 */
#include "app/velkor/host_watch.h"

#include <atomic>
#include <cstdlib>

#include "core/base/diag.h"
#include "core/base/thread_pool.h"
#include "core/velkor/host_choice.h"

namespace quorin {

void start_host_watch() {
    static std::atomic_flag started = ATOMIC_FLAG_INIT;
    if (started.test_and_set()) return;
    if (!spawn_worker("host-watch", [] { watch_server_hosts(server_hosts(), system_clock()); })) {
        diag_line("hosts", "failed to spawn thread");
        std::abort();
    }
}

}  // namespace quorin
