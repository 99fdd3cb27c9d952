// Finding the light chat panel in the frame's lower-right corner.
#include <gtest/gtest.h>

#include "core/chat/chat_panel.h"
#include "tests/support/canvas.h"

namespace quorin {
namespace {

using test::Canvas;

constexpr Rgb kNight{20, 20, 22}, kPanel{238, 238, 236}, kInk{30, 30, 34};

// A light panel with two rows of dark text strokes.
void panel(Canvas& c, PixelRect r, bool text = true) {
    // The strokes start 20 px in from the left and are at most r.w - 40 wide, which keeps a light
    // margin on both sides. A 300 px panel gets rows of 200 and 150 px.
    c.box(r, kPanel);
    if (!text) return;
    c.strokes({r.x + 20, r.y + 30, std::min(200, r.w - 40), 14}, kInk);
    c.strokes({r.x + 20, r.y + 60, std::min(150, r.w - 40), 14}, kInk);
}

std::optional<PixelRect> find(const Canvas& c) { return find_chat_panel(RgbaView(c.img)); }

// Each case changes the passing 300 × 180 panel in position or size. Moved 60 px left, its right
// edge is 1800, short of 1824; starting at 1614 it is 1914, beyond 1908. The narrow and the low
// panel both end at 1860, which passes, so their size alone rules them out.
TEST(FindChatPanel, PanelNearTheLowerRightCorner) {
    // 1920 × 1080: cells of 6 from (1344, 756); right edges 1824 … 1908 pass.
    struct Case {
        const char* what;
        PixelRect rect;
        bool found;
    } cases[] = {
        {"on cell borders", {1560, 840, 300, 180}, true},
        {"moved 60 px left", {1500, 840, 300, 180}, false},
        {"reaching the last two cell columns", {1614, 840, 300, 180}, false},
        {"right edge two cells in", {1608, 840, 300, 180}, true},
        {"touching the search region's top", {1560, 756, 300, 180}, false},
        {"reaching the bottom of the frame", {1560, 900, 300, 180}, true},
        {"too narrow", {1620, 840, 240, 180}, false},
        {"too low", {1560, 840, 300, 48}, false},
    };
    for (const auto& k : cases) {
        Canvas c(1920, 1080, kNight);
        panel(c, k.rect);
        const auto got = find(c);
        EXPECT_EQ(got.has_value(), k.found) << k.what;
        if (k.found && got) {
            // The found cases lie on cell borders, so the exact rectangle can be expected: 1560 is
            // 36 cells right of 1344, and 840 is 14 cells below 756.
            EXPECT_EQ(*got, k.rect) << k.what;
        }
    }
}

TEST(FindChatPanel, SizesAndBuffers) {
    EXPECT_FALSE(find(Canvas(319, 180, kPanel)));
    EXPECT_FALSE(find(Canvas(320, 179, kPanel)));
    // 320 × 180: cells of 3 from (224, 126), a 32 × 18 grid.
    Canvas small(320, 180, kNight);
    // Ten cells right and three down from the region's corner, 20 × 11 cells in size, so the
    // result matches to the pixel.
    small.box({254, 135, 60, 33}, kPanel).strokes({260, 141, 40, 8}, kInk);
    EXPECT_EQ(find(small), (PixelRect{254, 135, 60, 33}));
    const auto& px = small.img.bytes();
    // The same picture with its last byte cut off gives no panel instead of a read past the end;
    // the full buffer below finds it.
    EXPECT_FALSE(find_chat_panel(std::span(px.data(), px.size() - 1), 320, 180));
    EXPECT_TRUE(find_chat_panel(std::span(px.data(), px.size()), 320, 180));
}

// Each picture fails on one property of shape or ink, although the last three use the very
// rectangle that passes with two rows of text.
TEST(FindChatPanel, ShapeAndInkTests) {
    Canvas all_light(1920, 1080, kPanel);
    all_light.strokes({1600, 900, 200, 14}, kInk);
    EXPECT_FALSE(find(all_light));  // touches the search region's left and top edges

    // No dark strokes at all: a plain light box is not taken for a chat panel.
    Canvas blank(1920, 1080, kNight);
    panel(blank, {1560, 840, 300, 180}, false);
    EXPECT_FALSE(find(blank));

    Canvas inky(1920, 1080, kNight);
    panel(inky, {1560, 840, 300, 180}, false);
    // The bars stay 6 px inside the panel, so its outline is still light and only the amount of
    // ink differs.
    for (int y = 846; y < 1014; y += 4) inky.box({1566, y, 288, 1}, kInk);  // a quarter of the samples and more
    EXPECT_FALSE(find(inky));

    Canvas ring(1920, 1080, kNight);
    // The outer size is that of a passing panel, but only a 30 px band is light. The strokes fit
    // within that band, so ink is present and the hollow middle decides.
    ring.ring({1560, 840, 300, 180}, 30, kPanel).strokes({1570, 850, 100, 14}, kInk);
    EXPECT_FALSE(find(ring));
}

// Both panels are 300 × 90, and a 30 px gap keeps them apart. The upper one is picked and fails,
// its right edge being 1800, and the search ends there without trying the lower one. A screen with
// two equal light boxes can therefore hide a valid panel.
TEST(FindChatPanel, OfTwoEqualPanelsTheFirstIsTested) {
    Canvas c(1920, 1080, kNight);
    panel(c, {1500, 780, 300, 90});  // its right edge fails
    panel(c, {1560, 900, 300, 90});  // would pass alone
    EXPECT_FALSE(find(c));
    Canvas alone(1920, 1080, kNight);
    panel(alone, {1560, 900, 300, 90});
    EXPECT_EQ(find(alone), (PixelRect{1560, 900, 300, 90}));
}

}  // namespace
}  // namespace quorin
