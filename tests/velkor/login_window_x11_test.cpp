// The login window in the real GtkShell under Xvfb: on the maker's login page
// its script presses the page's form, the site sends the browser back to the
// callback, and the login completes; an outside page gets no bridge, no events,
// and no script on another origin.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/events/emitter.h"
#include "app/velkor/account.h"
#include "app/velkor/browser_login.h"
#include "core/velkor/login.h"
#include "platform/gtk/gtk_shell.h"
#include "tests/support/fake_velkor.h"
#include "tests/support/loop_timer.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpServer;
using test::FakeReply;
using test::FakeVelkor;
using test::RecordedRequest;

// Runs `check` every 100 ms on the loop until it answers true; 0 when it did, 99 after `limit`.
int run_until(GtkShell& shell, std::vector<WindowSpec> windows, std::function<void()> setup,
              std::function<bool()> check, std::chrono::seconds limit = 60s) {
    test::LoopTimer checker(std::chrono::milliseconds(100), [&] {
        if (check()) shell.exit(0);
        return true;
    });
    test::LoopTimer limiter(limit, [&] {
        shell.exit(99);
        return true;
    });
    Result<int> code = shell.run(std::move(windows), std::move(setup));
    EXPECT_TRUE(code) << (code ? "" : code.error());
    return code ? *code : -1;
}

// The login's threads hold the shell; it must go on this thread, GTK's.
void let_go(std::shared_ptr<GtkShell>& shell) {
    login_generation().fetch_add(1);
    for (int i = 0; i < 400 && shell.use_count() > 1; ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(shell.use_count(), 1) << "a login thread still runs";
    shell.reset();
}

size_t count_of(const FakeHttpServer& server, const std::string& path) {
    size_t n = 0;
    for (const RecordedRequest& r : server.requests()) n += r.path == path;
    return n;
}

TEST(LoginWindowX11, ThePageIsPressedForTheUserAndTheLoginCompletes) {
    test::TempDir dir;
    FakeVelkor velkor;
    const std::string token = velkor.add_account("سارا");
    velkor.sign_in_as(token);
    // Only the way back through the callback can finish this login.
    velkor.web().on("POST", "/wp-json/vkapp/v1/claim", FakeReply::json(202, R"({"pending":true})"));

    auto shell = GtkShell::create({});
    AccountPlaces places{std::make_shared<Guarded<Config>>(default_config()), dir.path() / "config.json", dir.path()};
    AccountLinks links;
    links.site = velkor.site();
    std::thread starter;
    Status started;
    std::atomic<bool> login_window_seen{false};
    const int code = run_until(
        *shell, {},
        [&] { starter = std::thread([&] { started = start_browser_login(shell, places, links); }); },
        [&] {
            if (shell->has_window("velkor-login")) login_window_seen = true;
            return places.config->with([](const Config& c) { return !c.libre_key.empty(); }) &&
                   !shell->has_window("velkor-login");
        });
    starter.join();
    let_go(shell);
    EXPECT_EQ(code, 0) << "99: the login did not complete";
    EXPECT_TRUE(started) << started.error();
    EXPECT_TRUE(login_window_seen);
    EXPECT_EQ(places.config->with([](const Config& c) { return c.libre_key; }), token);
    EXPECT_EQ(count_of(velkor.web(), "/vkapp-continue"), 1u) << "the form was pressed once";
}

TEST(LoginWindowX11, OutsidePagesGetNoBridgeNoEventsAndNoScriptOfAnotherOrigin) {
    FakeVelkor velkor;       // the maker's origin
    test::FakeHttpServer other;  // another origin with a login-like page
    const std::string page =
        "<!doctype html><html><body>"
        "<form method='post' action='/next?vkapp_login=1'><button>go</button></form>"
        "<script>"
        "window.__quorin_deliver = function (name) { navigator.sendBeacon('/probe?event=' + name); };"
        "navigator.sendBeacon('/probe?loaded=1&quorin=' + typeof window.quorin + '&handler=' +"
        "  (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorin ? 'yes' : 'no'));"
        "</script></body></html>";
    other.on("GET", "/", FakeReply::text(200, page).header("Content-Type", "text/html"));
    other.on("POST", "/probe", FakeReply::text(204, ""));
    other.on("POST", "/next", FakeReply::text(200, "submitted").header("Content-Type", "text/html"));

    auto shell = GtkShell::create({});
    WindowSpec w;
    w.label = "velkor-login";
    w.title = "outside";
    w.width = 480;
    w.height = 300;
    w.remote_url = other.url() + "/?vkapp_login=1&state=x&port=1";
    w.script_origin = velkor.web().url();
    w.init_scripts = {login_window_script(velkor.web().url())};

    auto probes = [&](const std::string& key) {
        std::vector<RecordedRequest> out;
        for (const RecordedRequest& r : other.requests())
            if (r.path == "/probe" && r.param(key)) out.push_back(r);
        return out;
    };
    std::optional<std::chrono::steady_clock::time_point> loaded_at;
    const int code = run_until(*shell, {w}, {}, [&] {
        if (!loaded_at && !probes("loaded").empty()) {
            loaded_at = std::chrono::steady_clock::now();
            EventEmitter(shell).emit("ping", Json{{"n", 1}});
            (void)announce_settings(*shell, default_config());
        }
        // Long enough for a script to press the form or an event to arrive.
        return loaded_at && std::chrono::steady_clock::now() - *loaded_at > 2s;
    });
    EXPECT_EQ(code, 0) << "99: the page did not load";
    ASSERT_EQ(probes("loaded").size(), 1u);
    EXPECT_EQ(probes("loaded")[0].param("quorin"), "undefined");
    EXPECT_EQ(probes("loaded")[0].param("handler"), "no");
    EXPECT_TRUE(probes("event").empty()) << "events reached the outside page";
    EXPECT_EQ(count_of(other, "/next"), 0u) << "the login script ran on another origin";
}

}  // namespace
}  // namespace quorin
