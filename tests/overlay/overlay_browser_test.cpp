// The shared drawing script and the overlay page in headless Chromium: box
// geometry, the order of mixed right-to-left and left-to-right text, escaping,
// and the overlay page driven by real events over the loopback bridge. Also the
// syntax gate that keeps the drawing script readable by Chromium 56.
#include <gtest/gtest.h>

#include "app/events/emitter.h"
#include "app/overlay/overlay_windows.h"
#include "app/shell/loopback_bridge.h"
#include "core/config/copies.h"
#include "core/config/writer.h"
#include "tests/support/fake_shell.h"
#include "tests/support/node_script.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

using test::FakeShell;

using test::NodeRun;
using test::run_node_script;

void expect_cases(const NodeRun& r) {
    Json seen = r.last_line();
    ASSERT_TRUE(seen.is_object()) << r.out;
    EXPECT_TRUE(r.exited_ok()) << r.out;
    ASSERT_TRUE(seen["cases"].is_array());
    EXPECT_GT(seen["cases"].size(), 10u);
    for (const Json& c : seen["cases"]) EXPECT_TRUE(c["ok"].get<bool>()) << c["name"] << ": " << c["detail"];
    EXPECT_EQ(seen["errors"], Json::array()) << "page errors";
}

TEST(CommonScript, ParsesAsEs2017) {
    NodeRun r = run_node_script(test::source_path("tests/overlay/es2017_gate.js"),
                                {test::source_path("ui/common.js").string()});
    EXPECT_TRUE(r.exited_ok()) << r.out;
    Json seen = r.last_line();
    ASSERT_TRUE(seen.is_object()) << r.out;
    EXPECT_EQ(seen["file"], "ok") << seen["file_error"];
    // The gate itself refuses what Chromium 56 cannot read.
    for (auto& [snippet, refused] : seen["probes"].items()) EXPECT_TRUE(refused.get<bool>()) << snippet;
}

TEST(CommonScript, DrawsInChromium) {
    NodeRun r = run_node_script(test::source_path("tests/overlay/overlay_pages.js"),
                                {"common", test::source_path("ui/common.js").string(),
                                 (test::artifacts_dir() / "common-box-chromium.png").string()});
    expect_cases(r);
}

Config overlay_config() {
    Config cfg = default_config();
    cfg.target_lang = "fa";
    Area a = default_area();
    a.id = "a1";
    a.placement = "above";
    a.match_size = false;
    cfg.areas = {a};
    cfg.style.font_size = 40;
    cfg.style.font_family = "sans-serif";
    return cfg;
}

TEST(OverlayPage, DrawsFromEvents) {
    auto shell = FakeShell::create();
    const std::string label = overlay_window_label("a1");
    std::vector<std::string> asked;
    shell->set_command_handler([&](CommandCall c) {
        asked.push_back(c.name + "@" + c.window);
        if (c.name == "get_config") {
            c.responder.answer(config_to_json_value(config_without_secrets(overlay_config())));
        } else if (c.name == "get_screen") {
            Json layout = {{"menu", Json::array({{{"rect", {{"x", 0.1}, {"y", 0.2}, {"w", 0.3}, {"h", 0.05}}},
                                                  {"ar", "منو"},
                                                  {"line_h", 0.04}}})},
                           {"reason", {{"x", 0.3}, {"y", 0.5}, {"w", 0.4}, {"h", 0.04}}},
                           {"reason_line_h", 0.0}};
            c.responder.answer(Json{{"layout", layout}, {"reason", Json::array({Json::array({"دلیل", nullptr})})}});
        } else if (c.name == "test_emit") {
            const std::string name = c.args.value("name", "");
            const std::string to = c.args.value("to", "");
            if (to == "self") (void)emit_to_window(*c.app, c.window, name, c.args["payload"]);
            else if (to == "another") (void)emit_to_window(*c.app, "ov-another", name, c.args["payload"]);
            else emit_engine_event(*c.app, name, c.args["payload"]);
            c.responder.answer(nullptr);
        } else {
            return false;
        }
        return true;
    });
    auto bridge = LoopbackBridge::start(shell);
    ASSERT_TRUE(bridge) << bridge.error();

    NodeRun r = run_node_script(test::source_path("tests/overlay/overlay_pages.js"),
                                {"overlay", (*bridge)->page_url("overlay.html", label),
                                 (*bridge)->page_url("overlay.html", "ov-screen"),
                                 (test::artifacts_dir() / "overlay-page-chromium.png").string()},
                                [&](const std::atomic<bool>& done) {
                         // The loop runs here, where the pages' calls are answered.
                         const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(150);
                         while (!done && std::chrono::steady_clock::now() < end)
                             shell->pump_until([&] { return done.load(); }, std::chrono::milliseconds(100));
                     });
    expect_cases(r);
    EXPECT_NE(std::find(asked.begin(), asked.end(), "get_config@" + label), asked.end());
    EXPECT_NE(std::find(asked.begin(), asked.end(), "get_screen@ov-screen"), asked.end());
    EXPECT_EQ(std::find(asked.begin(), asked.end(), "get_screen@" + label), asked.end()) << "only the whole-game window";
}

}  // namespace
}  // namespace quorin
