/*
 * Builds a SyncWorker from the shared config and memory and a set of links for hosts, account
 * checks and page events, then runs it on the calling thread.
 */
#include "app/velkor/sync.h"

#include "app/events/emitter.h"
#include "core/base/endpoints.h"
#include "core/pagescript/script_source.h"
#include "core/sync/sync_worker.h"
#include "core/velkor/account_check.h"
#include "core/velkor/host_choice.h"

namespace quorin {

void run_sync_loop(AppHandle app, ConfigHandle config, MemoryHandle memory, DataPaths paths) {
    EventEmitter emitter(app);
    SyncLinks links;
    links.sync_default_base = endpoints().get("velkor_sync");
    links.pack_base = server_base_url;
    links.host_probe = start_host_probe;
    links.account_check = request_account_check;
    links.script_key = std::string(page_script_verify_key());
    links.emit = [emitter](std::string_view name, const EventPayload& payload) { emitter.emit(name, payload); };
    links.announce = [app](const Config& c) { (void)announce_settings(*app, c); };
    // paths and links are moved into the worker, so each link must be filled in before this line.
    SyncWorker worker(*config, *memory, std::move(paths), std::move(links));
    worker.run();
}

}  // namespace quorin
