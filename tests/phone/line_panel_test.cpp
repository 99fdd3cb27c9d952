// The coloured panel behind a phone line.
#include <gtest/gtest.h>

#include "core/phone/line_panel.h"
#include "tests/support/canvas.h"

namespace quorin {
namespace {

using test::Canvas;

constexpr Rgb kScreen{250, 250, 250}, kBubble{40, 90, 200}, kText{255, 255, 255};
constexpr PixelRect kRegion{0, 0, 600, 400};

// A bubble around the line reaching `left`, `right`, `up`, `down` pixels beyond its box.
Canvas bubble(PixelRect line, int left, int right, int up, int down) {
    Canvas c(600, 400, kScreen);
    c.box({line.x - left, line.y - up, line.w + left + right + 1, line.h + up + down + 1}, kBubble).strokes(line, kText);
    return c;
}

std::optional<PixelRect> panel(const Canvas& c, PixelRect line, Rgb outside = kScreen, PixelRect region = kRegion) {
    return measure_line_panel(c.img, line, kBubble, outside, region);
}

TEST(MeasureLinePanel, GrowsTheBoxByTheTypicalReach) {
    const PixelRect line{100, 200, 300, 30};
    // Right and down walks start one pixel beyond the box, so their bubble reaches one further.
    EXPECT_EQ(panel(bubble(line, 12, 10, 8, 9), line), (PixelRect{88, 192, 322, 47}));
}

TEST(MeasureLinePanel, ColoursTooAlikeToTell) {
    const PixelRect line{100, 200, 300, 30};
    const Canvas c = bubble(line, 12, 10, 8, 9);
    EXPECT_FALSE(panel(c, line, {42, 92, 203}));
    EXPECT_TRUE(panel(c, line, {40, 90, 204}));
}

TEST(MeasureLinePanel, WalkLimitFromTheLineHeight) {
    // Limit 2·min(max(h, 10), 40); a walk needs three misses before it.
    struct Case {
        int h, reach;
        bool found;
    } cases[] = {{8, 17, true}, {8, 18, false}, {25, 47, true}, {25, 48, false}, {60, 77, true}, {60, 78, false}};
    for (const auto& k : cases) {
        const PixelRect line{100, 150, 300, k.h};
        EXPECT_EQ(panel(bubble(line, k.reach, 5, 5, 5), line).has_value(), k.found) << k.h << " " << k.reach;
    }
}

TEST(MeasureLinePanel, ShortGapsInTheBubble) {
    for (auto [gap, left] : {std::pair{1, 12}, {2, 12}, {3, 4}}) {
        const PixelRect line{100, 200, 300, 30};
        Canvas c = bubble(line, 12, 10, 8, 9);
        c.box({line.x - 5 - gap + 1, line.y - 8, gap, line.h + 17}, {200, 230, 120});  // nearer the screen than the bubble, from step 5 on
        const auto p = panel(c, line);
        ASSERT_TRUE(p) << gap;
        EXPECT_EQ(line.x - p->x, left) << gap;
    }
}

TEST(MeasureLinePanel, MedianOfTheWalks) {
    const PixelRect line{100, 200, 300, 30};  // left walks on rows 205, 210, 215, 220, 225
    Canvas c = bubble(line, 3, 10, 8, 9);
    c.box({100 - 12, 210, 12, 1}, kBubble).box({100 - 12, 215, 12, 1}, kBubble).box({100 - 13, 220, 13, 1}, kBubble);
    c.box({100 - 40, 225, 40, 1}, kBubble);
    EXPECT_EQ(line.x - panel(c, line)->x, 12);  // runs 3, 12, 12, 13, 40

    Canvas two = bubble(line, 4, 10, 8, 9);
    two.box({0, 205, 100, 11}, kBubble).box({100 - 9, 225, 9, 1}, kBubble);  // three rows reach the region's edge
    EXPECT_EQ(line.x - panel(two, line)->x, 9);  // runs 4 and 9

    Canvas one = bubble(line, 4, 10, 8, 9);
    one.box({0, 205, 100, 16}, kBubble);
    EXPECT_FALSE(panel(one, line));  // one run left
}

TEST(MeasureLinePanel, WalksStayInsideTheRegionAndPicture) {
    const PixelRect line{100, 200, 300, 30};
    const Canvas c = bubble(line, 12, 10, 8, 9);
    EXPECT_FALSE(panel(c, line, kScreen, {95, 0, 505, 400}));  // left walks leave the region at once
    const PixelRect corner{2, 2, 100, 20};
    EXPECT_FALSE(panel(bubble(corner, 2, 10, 2, 9), corner));
    EXPECT_EQ(panel(c, line, kScreen, {-100, -100, 2000, 2000}), (PixelRect{88, 192, 322, 47}));  // cut to the picture
}

}  // namespace
}  // namespace quorin
