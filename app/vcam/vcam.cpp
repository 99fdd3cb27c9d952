#include "app/vcam/vcam.h"

#include "core/base/thread_pool.h"

namespace quorin {

void run_virtual_camera(ConfigHandle, HubHandle) { idle_for_life(); }

}  // namespace quorin
