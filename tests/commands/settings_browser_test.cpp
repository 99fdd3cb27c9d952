// A page in headless Chromium reads the settings over the loopback bridge,
// changes them and saves them: config.json changes on disk and the page hears
// the "config" event, without the secrets.
#include <gtest/gtest.h>

#include "app/shell/loopback_bridge.h"
#include "tests/commands/command_fixture.h"
#include "tests/support/node_script.h"

namespace quorin {
namespace {

using test::CommandFixture;

TEST_F(CommandFixture, SettingsRoundTripThroughTheLoopbackBridge) {
    Config c = default_config();
    c.theme = "dark";
    c.deepl_key = "k-secret";
    install(std::move(c));
    auto bridge = LoopbackBridge::start(shell);
    ASSERT_TRUE(bridge) << bridge.error();

    const std::string base = "http://127.0.0.1:" + std::to_string((*bridge)->port());
    test::NodeRun r = test::run_node_script(
        test::source_path("tests/commands/settings_page.js"),
        {base, (*bridge)->token(), test::source_path("tests/commands/settings_page.html").string(),
         (test::artifacts_dir() / "settings-page-chromium.png").string()},
        [&](const std::atomic<bool>& done) {
            // The loop runs here, where the page's calls are answered and its events sent.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
            while (!done && std::chrono::steady_clock::now() < end)
                shell->pump_until([&] { return done.load(); }, std::chrono::milliseconds(100));
        });
    ASSERT_TRUE(r.exited_ok()) << r.out;
    Json seen = r.last_line();
    ASSERT_TRUE(seen.is_object()) << r.out;
    SCOPED_TRACE(r.out);
    EXPECT_EQ(seen["before"]["theme"], "dark");
    EXPECT_EQ(seen["status"], "saved");
    EXPECT_EQ(seen["event"]["theme"], "light");
    EXPECT_EQ(seen["event"]["obs_page_port"], 8795);
    EXPECT_EQ(seen["event"]["deepl_key"], "") << "the event carries the secret-free copy";
    EXPECT_EQ(seen["errors"], Json::array());

    std::optional<Json> file = saved_file();
    ASSERT_TRUE(file) << "config.json was written";
    EXPECT_EQ((*file)["theme"], "light");
    EXPECT_EQ((*file)["obs_page_port"], 8795);
    EXPECT_EQ((*file)["deepl_key"], "k-secret") << "the main window's record kept the secret it was given";
    EXPECT_EQ(state->config->copy().theme, "light");
}

}  // namespace
}  // namespace quorin
