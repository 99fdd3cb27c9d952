#include "app/lan/lan_page_server.h"

#include "core/base/thread_pool.h"

namespace quorin {

void run_lan_page_server(AppHandle, ConfigHandle, HubHandle, MemoryHandle, EventEmitter) { idle_for_life(); }

}  // namespace quorin
