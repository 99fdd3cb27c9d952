#pragma once
// The sync worker's thread: game lists, layouts, page scripts, translation
// packs and shared translations from the maker's servers (core/sync).
#include "app/shell/shell.h"
#include "app/state/app_state.h"
#include "core/base/data_paths.h"

namespace quorin {

void run_sync_loop(AppHandle app, ConfigHandle config, MemoryHandle memory, DataPaths paths);

}  // namespace quorin
