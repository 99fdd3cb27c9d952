#pragma once
// The virtual camera's thread: hands the game picture to OBS's virtual camera.
// Until the subsystem is in, the thread idles for the life of the process.
#include "app/state/app_state.h"

namespace quorin {

void run_virtual_camera(ConfigHandle config, HubHandle hub);

}  // namespace quorin
