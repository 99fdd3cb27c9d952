#include "app/updater/updater.h"

#include "core/base/thread_pool.h"

namespace quorin {

void run_updater(AppHandle, ConfigHandle, UpdateHandle, std::filesystem::path) { idle_for_life(); }

}  // namespace quorin
