/*
 * Begins a login in a web page and leaves two workers to finish it. start_browser_login opens a
 * loopback listener, starts the claim poller, shows a page whose address carries the attempt's
 * state and the listener's port, and only then starts the callback server. Both workers get copies
 * of the same attempt and links.
 */
#include "app/velkor/browser_login.h"

#include <memory>

#include "app/events/emitter.h"
#include "core/base/json.h"
#include "core/base/thread_pool.h"
#include "core/net/socket.h"
#include "core/velkor/login.h"

namespace quorin {

// json_string makes the origin a quoted script literal. While the page is loading, the search for
// the form waits for DOMContentLoaded, as the form may not exist yet; a page without a match is
// left alone.
std::string login_window_script(std::string_view origin) {
    return "(function () {\n"
           "  if (location.origin !== " + json_string(origin) + ") return;\n"
           "  if (!/[?&]vkapp_login=1/.test(location.search)) return;\n"
           "  function go() {\n"
           "    var forms = document.getElementsByTagName('form');\n"
           "    for (var i = 0; i < forms.length; i++) {\n"
           "      if ((forms[i].getAttribute('action') || '').indexOf('vkapp_login') >= 0) {\n"
           // The prototype's submit: a field named "submit" would hide the form's own.
           "        HTMLFormElement.prototype.submit.call(forms[i]);\n"
           "        return;\n"
           "      }\n"
           "    }\n"
           "  }\n"
           "  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', go);\n"
           "  else go();\n"
           "})();\n";
}

Status start_browser_login(const AppHandle& app, const AccountPlaces& places, const AccountLinks& links) {
    LoginAttempt attempt;
    // fetch_add answers the old value, hence the added one: a counter at 4 becomes 5, and this
    // attempt is number 5.
    attempt.generation = login_generation().fetch_add(1) + 1;

    // Port 0 lets the system pick a free port; local_port then reads which one, for the page's
    // address.
    Result<Socket> listener = listen_tcp("127.0.0.1", 0);
    if (!listener) return Error{listener.error()};
    const uint16_t port = local_port(*listener);
    attempt.state = new_login_state();
    if (Status s = set_non_blocking(*listener, true); !s) return s;
    attempt.deadline = links.clock->now() + kLoginLifetime;

    LoginLinks threads;
    threads.site = links.site;
    threads.clock = links.clock;
    threads.complete = [app, places](const std::string& token, const std::string& name) {
        complete_login(app, places, token, name);
    };
    threads.timed_out = [app] { (void)emit_text_event(*app, "velkor-login-failed", kLoginTimedOutText); };
    // attempt is copied here, so its generation, state and deadline must be set before this line.
    if (!spawn_worker("login-claim", [attempt, threads] { poll_login_claim(attempt, threads); }))
        return make_error("failed to spawn thread");

    const std::string address =
        links.site.web + "/?vkapp_login=1&state=" + attempt.state + "&port=" + std::to_string(port);

    if (app->window_listed(kLoginWindowLabel)) {
        app->window_command(std::string(kLoginWindowLabel), WindowCommand::destroy());
        links.clock->sleep_for(std::chrono::milliseconds(300));
    }
    WindowSpec login;
    login.label = std::string(kLoginWindowLabel);
    login.remote_url = address;
    login.script_origin = links.site.web;
    login.title = "ورود به ولکور";
    login.width = 480;
    login.height = 780;
    login.init_scripts = {login_window_script(links.site.web)};
    if (Status shown = app->open_window(login); !shown) {
        Status opened = links.open_in_browser ? links.open_in_browser(address) : Status(make_error(""));
        // The poller goes on: the claim can still finish a login begun on the site.
        if (!opened) return make_error("could not open " + address);
    }

    // The shared_ptr lets the lambda be copied without copying the socket. The socket is moved out
    // when the lambda runs, so it can serve only one run.
    auto owned = std::make_shared<Socket>(std::move(*listener));
    if (!spawn_worker("login-callback",
                      [attempt, threads, owned] { serve_login_callback(attempt, std::move(*owned), threads); }))
        return make_error("failed to spawn thread");
    return {};
}

}  // namespace quorin
