#pragma once
// The sync worker: game lists, layouts, page scripts and shared packs from the
// maker's sync server.
// Until the subsystem is in, the thread idles for the life of the process.
#include "app/events/emitter.h"
#include "app/state/app_state.h"
#include "core/base/data_paths.h"

namespace quorin {

void run_sync_loop(EventEmitter emitter, ConfigHandle config, MemoryHandle memory, DataPaths paths);

}  // namespace quorin
