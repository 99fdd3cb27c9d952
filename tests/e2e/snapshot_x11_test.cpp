// The snapshot hotkey on a real desktop: pressed over the game it brings the
// main window forward and remembers the game; back_to_game returns to it.
// Then a snapshot of the game's picture over the bridge, kept in the
// snapshots folder.
#include <gtest/gtest.h>

#include "core/base/files.h"
#include "core/base/version.h"
#include "tests/support/desktop_rig.h"
#include "tests/support/x11_display.h"

namespace quorin {
namespace {

using namespace std::chrono_literals;
using test::BridgeEvent;
using test::DesktopRig;

// The keys as a user presses them (xdotool sends them through XTest).
Status press_keys(const std::string& keys) {
    auto p = test::ChildProcess::start({{"/usr/bin/xdotool", "key", "--clearmodifiers", keys}, {}, {}, false, {}});
    if (!p) return Error{p.error()};
    const int code = (*p)->wait_exit(10s);
    if (code != 0) return make_error("xdotool ended with " + std::to_string(code));
    return {};
}

std::optional<BridgeEvent> hotkey_event(DesktopRig& rig, size_t& from) {
    size_t at = 0;
    std::optional<BridgeEvent> e =
        rig.bridge().wait_event("snap-hotkey", [](const Json&) { return true; }, 20s, from, &at);
    if (e) from = at + 1;
    return e;
}

TEST(SnapshotDesktop, HotkeyRoundTripAndASnapshotOfTheGame) {
    test::DesktopRigOptions options;
    options.adjust = [](Config& c) {
        c.snap_hotkey = "Control+Shift+KeyS";
        c.snap_service = "local";
    };
    DesktopRig rig(options);
    Status started = rig.start();
    ASSERT_TRUE(started) << started.error() << "\nprogram output:\n" << rig.app_output();
    ASSERT_TRUE(rig.open_game());
    const std::optional<unsigned long> game = test::wait_for_window(options.window_title);
    const std::optional<unsigned long> main = test::wait_for_window(main_window_title(product_version()));
    ASSERT_TRUE(game && main);
    ASSERT_TRUE(test::wait_active_window(*game)) << "the game is in front";

    size_t from = 0;
    ASSERT_TRUE(press_keys("ctrl+shift+s"));
    std::optional<BridgeEvent> first = hotkey_event(rig, from);
    ASSERT_TRUE(first) << "no snap-hotkey event; the program wrote:\n" << rig.app_output();
    EXPECT_EQ(first->payload, Json(false)) << "main was not in front";
    EXPECT_TRUE(test::wait_active_window(*main)) << "main came forward, active " << test::active_window();

    Result<Json> back = rig.bridge().call("back_to_game", Json::object(), 10s);
    ASSERT_TRUE(back) << back.error();
    EXPECT_TRUE(test::wait_active_window(*game)) << "back to the game, active " << test::active_window();

    // Once more over the game, then with main in front: the game stays the one to go back to.
    ASSERT_TRUE(press_keys("ctrl+shift+s"));
    std::optional<BridgeEvent> again = hotkey_event(rig, from);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->payload, Json(false));
    ASSERT_TRUE(test::wait_active_window(*main));
    ASSERT_TRUE(press_keys("ctrl+shift+s"));
    std::optional<BridgeEvent> in_front = hotkey_event(rig, from);
    ASSERT_TRUE(in_front);
    EXPECT_EQ(in_front->payload, Json(true));
    ASSERT_TRUE(rig.bridge().call("back_to_game", Json::object(), 10s));
    EXPECT_TRUE(test::wait_active_window(*game)) << "active " << test::active_window();

    // A snapshot of the game's picture, kept in the snapshots folder.
    ASSERT_TRUE(rig.game().show("Press start to continue"));
    Result<Json> snap = make_error("not taken");
    for (int i = 0; i < 100; ++i) {
        snap = rig.bridge().call("take_snapshot", Json::object(), 60s);
        // The page may be taking one for the hotkey: the program runs one at a time.
        if (snap || (snap.error() != "a snapshot is already being translated" &&
                     snap.error() != "no picture yet: pick a source first"))
            break;
        std::this_thread::sleep_for(200ms);  // polling for the capture and the page's own snapshot only
    }
    ASSERT_TRUE(snap) << snap.error();
    EXPECT_EQ((*snap)["w"], 1280);
    EXPECT_EQ((*snap)["service"], "local");
    const std::string id = (*snap)["id"];
    const std::filesystem::path kept =
        rig.app_data().parent_path().parent_path() / "home" / "Pictures" / "Velkor" / "snapshots" / (id + "_original.png");
    EXPECT_TRUE(std::filesystem::exists(kept)) << kept;
}

}  // namespace
}  // namespace quorin
