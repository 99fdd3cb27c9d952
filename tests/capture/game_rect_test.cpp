/*
 * Checks which rectangle of the screen counts as the game picture, for a monitor target and for a
 * window target, through one table of cases. Each case builds its own fake display, with window 7
 * at 800x600 and window 8 at 50x400, and its own hub holding the monitor, window and crop. The
 * result is in screen coordinates, or none when there is nothing to read.
 */
#include <gtest/gtest.h>

#include "app/capture/game_rect.h"
#include "tests/capture/fake_display.h"

namespace quorin {
namespace {

using test::FakeDisplay;
using test::FakeWindow;

TEST(GameRectOnScreen, Cases) {
    const Crop half{0.5, 0.5, 0.5, 0.5};
    struct Case {
        const char* name;
        TargetMonitor monitor;
        WindowHandle target, foreground;
        bool only_if_foreground;
        std::optional<Crop> crop;
        std::optional<PixelRect> want;
    };
    // Crops are fractions of the target: the half crop of the monitor starts at 1920 + 0.5 * 2560
    // = 3200, that of window 7 at 100 + 0.5 * 800 = 500. Window 8 is in front, so its size alone
    // rules it out; window 9 is not on the display.
    const Case cases[] = {
        {"monitor with crop", {true, 1920, 0, 2560, 1440}, 0, 0, true, half, PixelRect{3200, 720, 1280, 720}},
        {"a monitor is always in front", {true, 0, 0, 1920, 1080}, 7, 99, true, std::nullopt,
         PixelRect{0, 0, 1920, 1080}},
        {"window in front", {}, 7, 7, true, std::nullopt, PixelRect{100, 50, 800, 600}},
        {"window in front with crop", {}, 7, 7, true, half, PixelRect{500, 350, 400, 300}},
        {"window behind another", {}, 7, 99, true, std::nullopt, std::nullopt},
        {"window behind, not asked to be in front", {}, 7, 99, false, std::nullopt, PixelRect{100, 50, 800, 600}},
        {"no target", {}, 0, 0, true, std::nullopt, std::nullopt},
        {"no target, not asked to be in front", {}, 0, 0, false, std::nullopt, std::nullopt},
        {"small window", {}, 8, 8, true, std::nullopt, std::nullopt},
        {"window gone", {}, 9, 9, true, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        FakeDisplay d;
        FakeWindow game;
        game.id = 7;
        game.title = "Game";
        game.client = PixelRect{100, 50, 800, 600};
        d.add_window(game);
        FakeWindow small;
        small.id = 8;
        small.title = "Small";
        small.client = PixelRect{0, 0, 50, 400};
        d.add_window(small);
        d.set_foreground(c.foreground);
        FrameHub hub(nullptr);
        set_slot(hub.target_monitor, c.monitor);
        hub.target_window = c.target;
        set_slot(hub.area_crop, c.crop);
        EXPECT_EQ(game_rect_on_screen(hub, c.only_if_foreground, d), c.want) << c.name;
    }
}

}  // namespace
}  // namespace quorin
