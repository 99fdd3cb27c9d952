/*
 * Runs OfflineSeenLoop passes without end on the calling thread, with one HTTP client for all of
 * them; the token comes through a callback that reads the config at each call.
 */
#include "app/velkor/offline_seen.h"

#include "app/state/data_folders.h"
#include "core/base/version.h"
#include "core/velkor/host_choice.h"
#include "core/velkor_seen/offline_seen.h"

namespace quorin {

void run_offline_seen_upload_loop(ConfigHandle config) {
    HttpClientOptions options;
    options.user_agent = quorin_user_agent();
    HttpClient client(options);
    OfflineSeenLoop loop{offline_seen_list(), app_data_folder(),
                         [config] { return config->with([](const Config& c) { return c.libre_key; }); },
                         server_base_url};
    for (;;) loop.pass(client);
}

}  // namespace quorin
