#pragma once
// The upload of the lines the offline pack lacked.
// Until the subsystem is in, the thread idles for the life of the process.
#include "app/state/app_state.h"

namespace quorin {

void run_offline_seen_upload_loop(ConfigHandle config);

}  // namespace quorin
