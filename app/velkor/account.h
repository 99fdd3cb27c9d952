#pragma once
// Storing, forgetting and ending a Velkor login: the token in the settings,
// the display name in the account file, the pages told through events.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "app/shell/shell.h"
#include "app/state/app_state.h"
#include "core/base/clock.h"
#include "core/base/result.h"
#include "core/velkor/service.h"

namespace quorin {

inline constexpr std::string_view kLoginWindowLabel = "velkor-login";

// Where a login is kept.
struct AccountPlaces {
    ConfigHandle config;
    std::filesystem::path settings_path;  // config.json
    std::filesystem::path data_folder;    // velkor-account.json
};

// What the account features reach outside the program.
struct AccountLinks {
    VelkorSite site;
    Clock* clock = &system_clock();
    // Opens an address in the desktop's default browser; fails with "could not open <address>".
    std::function<Status(std::string_view address)> open_in_browser;
};

// A new login: the token into the settings (saved, "config" sent), the name
// into the account file, "velkor-login" with the name, the login window
// closed and the main window brought forward. Failing writes are ignored: the
// login counts as done.
void complete_login(const AppHandle& app, const AccountPlaces& places, const std::string& token,
                    const std::string& name);

// The service refused `refused_token`: forgets the login unless the stored
// token is another one by now (the user signed out or in meanwhile); then
// "velkor-logged-out" with its text.
void end_refused_login(const AppHandle& app, const AccountPlaces& places, const std::string& refused_token);

// The user's log-out: the token out of the settings and the file, the account
// file removed, the web host told in the background. When the settings cannot
// be saved nothing changes (the token would come back at the next start) and
// the failure text says so.
Status log_out(const AppHandle& app, const AccountPlaces& places, const AccountLinks& links);

}  // namespace quorin
