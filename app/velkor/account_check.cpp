/*
 * Wires an AccountCheck to the stored config, the live site and the removal of a refused login,
 * then runs it on the calling thread.
 */
#include "app/velkor/account_check.h"

#include "app/state/data_folders.h"
#include "core/base/version.h"
#include "app/velkor/account.h"
#include "core/base/endpoints.h"
#include "core/velkor/account_check.h"
#include "core/velkor/host_choice.h"

namespace quorin {

void run_account_check_loop(AppHandle app, ConfigHandle config) {
    const AccountPlaces places{config, config_file_path(), app_data_folder()};
    const VelkorSite site = live_velkor_site();
    // The token link reads the config at each call, so a sign-in or sign-out made meanwhile shows
    // at the next read.
    AccountCheck check(AccountCheck::Links{
        .token = [config] { return config->with([](const Config& c) { return c.libre_key; }); },
        .check = [site](const std::string& token) { return check_account_token(site, token, product_version()); },
        .end_refused = [app, places](const std::string& token) { end_refused_login(app, places, token); },
        .clock = &system_clock(),
    });
    check.run();
}

}  // namespace quorin
