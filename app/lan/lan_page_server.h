#pragma once
// The home-network page server's thread: serves the page phones and TVs open
// while `lan_page` is on, and keeps the live state's home-network flags.
// Until the subsystem is in, the thread idles for the life of the process.
#include "app/events/emitter.h"
#include "app/shell/shell.h"
#include "app/state/app_state.h"

namespace quorin {

void run_lan_page_server(AppHandle app, ConfigHandle config, HubHandle hub, MemoryHandle memory, EventEmitter emitter);

}  // namespace quorin
