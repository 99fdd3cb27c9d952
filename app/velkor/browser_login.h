#pragma once
// Starting a browser login: the login window on the maker's login page (or,
// failing that, the default browser), the callback server and the claim poller.
#include <string>
#include <string_view>

#include "app/velkor/account.h"
#include "core/base/result.h"

namespace quorin {

// Returns once the page is open and both threads run; the login ends later in
// "velkor-login" or "velkor-login-failed". Fails with the system's text when the
// callback port cannot be had, or "could not open <address>".
Status start_browser_login(const AppHandle& app, const AccountPlaces& places, const AccountLinks& links);

// The login window's script: on the maker's origin only, on a page asked for
// with vkapp_login=1, it submits the page's form whose action names vkapp_login.
std::string login_window_script(std::string_view origin);

}  // namespace quorin
