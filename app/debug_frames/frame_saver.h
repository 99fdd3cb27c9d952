#pragma once
// The frame saver's thread: while `debug_save_frames` is on it saves frames
// with their readings into the saved-frames folder.
// Until the subsystem is in, the thread idles for the life of the process.
#include <filesystem>

#include "app/shell/shell.h"
#include "app/state/app_state.h"

namespace quorin {

void run_frame_saver(AppHandle app, ConfigHandle config, HubHandle hub, FrameSaverHandle status,
                     std::filesystem::path folder);

}  // namespace quorin
