#pragma once
// The account check's thread: re-checks the stored Velkor login every 3 hours
// and soon after a service refused it, and forgets a login the service refused.
#include "app/shell/shell.h"
#include "app/state/app_state.h"

namespace quorin {

void run_account_check_loop(AppHandle app, ConfigHandle config);

}  // namespace quorin
