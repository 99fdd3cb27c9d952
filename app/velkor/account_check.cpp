#include "app/velkor/account_check.h"

#include "core/base/thread_pool.h"

namespace quorin {

void run_account_check_loop(AppHandle, ConfigHandle) { idle_for_life(); }

}  // namespace quorin
