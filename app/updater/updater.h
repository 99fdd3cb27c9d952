#pragma once
// The updater's thread: clears what earlier updates left, reports a ready
// update and checks for new ones while `update_check` is on.
// Until the subsystem is in, the thread idles for the life of the process.
#include <filesystem>

#include "app/shell/shell.h"
#include "app/state/app_state.h"

namespace quorin {

void run_updater(AppHandle app, ConfigHandle config, UpdateHandle update, std::filesystem::path data_dir);

}  // namespace quorin
