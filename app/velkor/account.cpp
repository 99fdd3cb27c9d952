/*
 * Keeps the token in the config, the settings file, the account file and the program's pages in
 * step when a login is stored, refused or ended. Each function changes the token inside
 * config->with, together with the save and the announcement, and turns to the account file,
 * events, windows or server only afterwards.
 */
#include "app/velkor/account.h"

#include <cstdlib>
#include <utility>

#include "app/events/emitter.h"
#include "core/base/crypto.h"
#include "core/base/thread_pool.h"
#include "core/config/config_file.h"
#include "core/velkor/account_check.h"
#include "core/velkor/account_files.h"

namespace quorin {

void complete_login(const AppHandle& app, const AccountPlaces& places, const std::string& token,
                    const std::string& name) {
    places.config->with([&](Config& c) {
        c.libre_key = token;
        (void)save_config_file(c, places.settings_path);
        (void)announce_settings(*app, c);
    });
    (void)save_account(places.data_folder, name);
    (void)emit_text_event(*app, "velkor-login", name);
    if (app->window_listed(kLoginWindowLabel)) app->window_command(std::string(kLoginWindowLabel), WindowCommand::destroy());
    if (app->window_listed("main")) app->window_command("main", WindowCommand::present());
}

void end_refused_login(const AppHandle& app, const AccountPlaces& places, const std::string& refused_token) {
    const bool ended = places.config->with([&](Config& c) {
        // An empty token means nobody is signed in; a different one belongs to another login,
        // which a late refusal of the old token must not end.
        if (c.libre_key.empty() || !same_secret(c.libre_key, refused_token)) return false;
        c.libre_key.clear();
        (void)save_config_file(c, places.settings_path);
        (void)announce_settings(*app, c);
        return true;
    });
    if (!ended) return;
    (void)remove_account(places.data_folder);
    (void)emit_text_event(*app, "velkor-logged-out", kLoggedOutText);
}

Status log_out(const AppHandle& app, const AccountPlaces& places, const AccountLinks& links) {
    std::string token;
    Status saved = places.config->with([&](Config& c) -> Status {
        // The old token is kept aside for two uses: putting it back if the save fails, and naming
        // the login to the server once the settings no longer hold it.
        token = std::exchange(c.libre_key, std::string());
        Status s = save_config_file(c, places.settings_path);
        if (!s) {
            c.libre_key = token;  // still signed in, as the file on disk says
            return s;
        }
        (void)announce_settings(*app, c);
        return {};
    });
    if (!saved) return make_error("خروج از حساب ذخیره نشد (" + saved.error() + ")؛ دوباره امتحان کنید.");
    if (!token.empty()) {
        // The task gets its own copies of site and token, as log_out does not wait for it.
        if (!spawn_worker("velkor-logout", [site = links.site, token] { post_server_logout(site, token); }))
            std::abort();  // the system refuses threads: nothing of the program can go on
    }
    (void)remove_account(places.data_folder);
    return {};
}

}  // namespace quorin
