// A recognised game page drawn by the real whole-game overlay page: the layout
// record in the live state reaches the page through the real "get_screen"
// command, later ones through "screen" events in the value form.
#include <gtest/gtest.h>

#include "app/commands/dispatch_command.h"
#include "app/events/emitter.h"
#include "app/overlay/overlay_windows.h"
#include "app/shell/loopback_bridge.h"
#include "app/state/app_state.h"
#include "app/startup/startup.h"
#include "core/config/copies.h"
#include "core/config/writer.h"
#include "core/live/live_state.h"
#include "core/screens/layout_bounds.h"
#include "core/screens/layout_json.h"
#include "tests/screens/layout_fixtures.h"
#include "tests/support/fake_shell.h"
#include "tests/support/node_script.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

using test::FakeShell;

// Serves the overlay page over a loopback bridge, drives it with a Node script and checks the
// results the script prints. The page's commands reach the fake shell's handler, which records
// each name, answers two commands itself and hands the others to dispatch_command. The live state
// is filled before the script starts, and a test-only command then lets the script ask for a
// second layout or for none.
ScreenLayout settings_layout() {
    ScreenLayout l;
    l.id = "pause_settings";
    l.title = {0.4, 0.1, 0.2, 0.05};
    l.title_en = "SETTINGS";
    l.title_ar = "تنظیمات";
    MenuText m;
    m.en = "Audio";
    m.ar = "صدا";
    m.rect = {0.1, 0.3, 0.2, 0.04};
    m.line_h = 0.03;
    m.item = true;
    l.menu = {m};
    return l;
}

TEST(ScreenPage, DrawsTheLayoutOfTheLiveStateAndOfScreenEvents) {
    test::TempDir dir;
    // Set before the state is built, so a lookup of APPDATA from here to the end of the test gets
    // the temporary directory.
    test::ScopedEnv appdata("APPDATA", dir.path().string());
    Config cfg = default_config();
    cfg.target_lang = "fa";
    auto state = std::make_shared<AppState>(build_app_state(cfg));
    auto shell = FakeShell::create();
    shell->manage_state(state);

    // As the engine publishes a page: bounded, then held in the live state.
    ScreenLayout shown = test::full_layout();
    sanitise_layout(shown);
    state->hub->live->screen.with([&](std::shared_ptr<const ScreenLayout>& s) {
        s = std::make_shared<const ScreenLayout>(shown);
    });
    state->hub->live->reason.with([](Json& r) { r = Json::array({Json::array({"یک مکان را انتخاب کنید.", nullptr})}); });

    std::vector<std::string> asked;
    shell->set_command_handler([&](CommandCall c) {
        // Recorded before any branch, since the last one moves the call away; the check at the end
        // relies on the full list.
        asked.push_back(c.name);
        if (c.name == "get_config") {
            c.responder.answer(config_to_json_value(config_without_secrets(cfg)));
            return true;
        }
        if (c.name == "test_emit_layout") {
            const bool none = c.args.value("which", "") == "none";
            // "none" sends null, anything else, a missing "which" included, sends the settings
            // layout. The event goes out before the answer does.
            emit_engine_event(*c.app, "screen", none ? Json(nullptr) : screen_layout_to_value(settings_layout()));
            c.responder.answer(nullptr);
            return true;
        }
        return dispatch_command(std::move(c));  // "get_screen" and the rest, as the program answers them
    });
    auto bridge = LoopbackBridge::start(shell);
    ASSERT_TRUE(bridge) << bridge.error();

    test::NodeRun r = test::run_node_script(
        test::source_path("tests/screens/screen_page.js"),
        {(*bridge)->page_url("overlay.html", std::string(kScreenWindowLabel)),
         (test::artifacts_dir() / "screen-layout-chromium.png").string()},
        [&](const std::atomic<bool>& done) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(150);
            // Each pump lasts at most 100 ms, so the done flag and the deadline are looked at
            // again even when nothing happens.
            while (!done && std::chrono::steady_clock::now() < end)
                shell->pump_until([&] { return done.load(); }, std::chrono::milliseconds(100));
        });
    Json seen = r.last_line();
    ASSERT_TRUE(seen.is_object()) << r.out;
    EXPECT_TRUE(r.exited_ok()) << r.out;
    ASSERT_TRUE(seen["cases"].is_array()) << r.out;
    // A script that stopped early would leave a short list of passing cases, so the count has a
    // lower bound.
    EXPECT_GE(seen["cases"].size(), 12u) << r.out;
    for (const Json& c : seen["cases"]) EXPECT_TRUE(c["ok"].get<bool>()) << c["name"] << ": " << c["detail"];
    // A missing "errors" key reads as null, which differs from an empty array and fails as well.
    EXPECT_EQ(seen["errors"], Json::array());
    EXPECT_NE(std::find(asked.begin(), asked.end(), "get_screen"), asked.end());
}

}  // namespace
}  // namespace quorin
