#pragma once
// The account check's thread: re-checks a stored Velkor account when asked to
// or when it is due.
// Until the subsystem is in, the thread idles for the life of the process.
#include "app/shell/shell.h"
#include "app/state/app_state.h"

namespace quorin {

void run_account_check_loop(AppHandle app, ConfigHandle config);

}  // namespace quorin
