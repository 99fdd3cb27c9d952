#pragma once
// The upload thread of the lines the offline pack lacked (core/velkor_seen).
#include "app/state/app_state.h"

namespace quorin {

[[noreturn]] void run_offline_seen_upload_loop(ConfigHandle config);

}  // namespace quorin
