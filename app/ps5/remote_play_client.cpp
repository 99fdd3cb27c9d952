#include "app/ps5/remote_play_client.h"

#include "core/base/thread_pool.h"

namespace quorin {

void run_remote_play_client_check() { idle_for_life(); }

}  // namespace quorin
