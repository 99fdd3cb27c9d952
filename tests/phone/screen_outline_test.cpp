// The phone screen's outline inside its coarse box.
#include <gtest/gtest.h>

#include <cmath>

#include "core/phone/screen_outline.h"
#include "tests/support/canvas.h"

namespace quorin {
namespace {

using test::Canvas;

// Draws bright screens on a dark ground and checks the four corners from find_screen_quad and the
// upright box from tighten_screen_box, both starting from a coarse box around the screen. The
// first must give nothing for shapes that are no screen, while the second always has a box to
// return and falls back to the coarse one when its edges are implausible. Corners are compared by
// distance, with about three pixels allowed.
constexpr Rgb kDark{20, 20, 20}, kScreen{230, 230, 230};
constexpr PixelRect kBox{200, 100, 200, 400};

double dist(ScreenPoint a, double x, double y) { return std::hypot(a.x - x, a.y - y); }

TEST(FindScreenQuad, UprightScreenFillingTheBox) {
    Canvas c(600, 600, kDark);
    c.box(kBox, kScreen);
    const auto q = find_screen_quad(c.img, kBox);
    ASSERT_TRUE(q);
    // Corners are pixel positions, so the far ones are 399 and 499, not 400 and 500. The tolerance
    // just admits an error of two pixels both ways, 2·√2 ≈ 2.83.
    EXPECT_LE(dist(q->tl, 200, 100), 2.9);
    EXPECT_LE(dist(q->tr, 399, 100), 2.9);
    EXPECT_LE(dist(q->br, 399, 499), 2.9);
    EXPECT_LE(dist(q->bl, 200, 499), 2.9);
    EXPECT_EQ(tighten_screen_box(c.img, kBox), kBox);
}

TEST(FindScreenQuad, ScreenTurnedByEightAndTenDegrees) {
    // A screen 170 × 370 turned inside the box: its corners stay within the search grid.
    for (double deg : {8.0, 10.0, -8.0}) {
        Canvas c(600, 600, kDark);
        // At 10° the corners spread over about 232 columns, 184 … 416, while the box covers 200 …
        // 399. The search therefore has to look beyond the box's sides.
        c.turned_box(300, 300, 170, 370, deg, kScreen);
        const auto q = find_screen_quad(c.img, kBox);
        ASSERT_TRUE(q) << deg;
        // The upright corners are turned the same way as the drawing, so tl stays the screen's own
        // top left even when another corner is higher in the picture.
        const auto tl = test::turn_point(215, 115, 300, 300, deg), tr = test::turn_point(385, 115, 300, 300, deg);
        const auto br = test::turn_point(385, 485, 300, 300, deg), bl = test::turn_point(215, 485, 300, 300, deg);
        EXPECT_LE(dist(q->tl, tl.x, tl.y), 3) << deg;
        EXPECT_LE(dist(q->tr, tr.x, tr.y), 3) << deg;
        EXPECT_LE(dist(q->br, br.x, br.y), 3) << deg;
        EXPECT_LE(dist(q->bl, bl.x, bl.y), 3) << deg;
    }
}

TEST(FindScreenQuad, ShapesThatAreNoScreen) {
    struct Case {
        const char* what;
        // Each case paints its own canvas. The wall is bright on both sides of the box and so
        // shows no outline; the small screen fills 80·160 of 200·400 pixels, 16 % of the box.
        std::function<void(Canvas&)> draw;
        PixelRect box;
    } cases[] = {
        {"wider than tall", [](Canvas& c) { c.box({100, 200, 400, 200}, kScreen); }, {100, 200, 400, 200}},
        {"inside a bright wall", [](Canvas& c) { c.box({0, 0, 600, 600}, kScreen); }, kBox},
        {"much smaller than the box", [](Canvas& c) { c.box({260, 200, 80, 160}, kScreen); }, kBox},
        {"grid three cells wide", [](Canvas& c) { c.box({300, 100, 5, 400}, kScreen); }, {300, 100, 5, 400}},
    };
    for (const auto& k : cases) {
        Canvas c(600, 600, kDark);
        k.draw(c);
        EXPECT_FALSE(find_screen_quad(c.img, k.box)) << k.what;
    }
}

TEST(FindScreenQuad, DarkBoxesAreNotSearched) {
    // Upper-quartile brightness 59 gives none; 60 is searched.
    for (auto [grey, found] : {std::pair{59, false}, {60, true}}) {
        const uint8_t v = static_cast<uint8_t>(grey);
        Canvas c(600, 600, {0, 0, 0});
        c.box(kBox, {v, v, v});
        EXPECT_EQ(find_screen_quad(c.img, kBox).has_value(), found) << grey;
    }
}

TEST(FindScreenQuad, OfTwoAreasTheLargerIsTested) {
    // Two screens one above the other; the upper one is reached first.
    const PixelRect box{200, 100, 180, 380};
    struct Case {
        // The dark rows between the two screens, 298 … 301 in the first case, keep them separate.
        // A height of 198 against a width of 180 still makes each part taller than wide.
        PixelRect upper, lower;
        double top;
    } cases[] = {
        {{200, 100, 180, 198}, {200, 302, 180, 198}, 100},  // equal: the first found
        {{200, 100, 180, 170}, {200, 280, 180, 220}, 280},  // the lower one is larger
    };
    for (const auto& k : cases) {
        Canvas c(600, 600, kDark);
        c.box(k.upper, kScreen).box(k.lower, kScreen);
        const auto q = find_screen_quad(c.img, box);
        ASSERT_TRUE(q) << k.top;
        EXPECT_NEAR(q->tl.y, k.top, 2) << k.top;
    }
}

TEST(TightenScreenBox, EdgesWhereTheScreenEnds) {
    Canvas c(600, 600, kDark);
    // The screen is narrower than the box by 10 pixels on either side, yet starts 4 pixels above
    // it and ends 6 below. Edges must be able to move inwards and outwards.
    c.box({210, 96, 180, 410}, kScreen);
    EXPECT_EQ(tighten_screen_box(c.img, kBox), (PixelRect{210, 96, 180, 410}));
}

TEST(TightenScreenBox, DarkBoxReachesTheLimits) {
    Canvas c(600, 600, kDark);
    // Threshold 0: every pixel is bright, edges go w / 10 beyond the box on all sides.
    EXPECT_EQ(tighten_screen_box(c.img, kBox), (PixelRect{180, 80, 241, 441}));
    // The reach is 200 / 10 = 20 pixels. To the left 10 − 20 is cut to 0; to the right it ends at
    // 210 + 20 = 230, which is included, so the width is 231.
    const PixelRect corner{10, 10, 200, 400};
    EXPECT_EQ(tighten_screen_box(c.img, corner), (PixelRect{0, 0, 231, 431}));  // limits cut at the picture
}

TEST(TightenScreenBox, DarkGapsAcrossTheScanRows) {
    // A gap of 5 dark pixels is crossed and the edge found at 400. At 6 the screen is taken to end
    // where the gap starts, at 350.
    for (auto [gap, reaches] : {std::pair{5, true}, {6, false}}) {
        Canvas c(600, 600, kDark);
        // The gap is painted over the screen at its full height, so no scan row can pass around
        // it.
        c.box(kBox, kScreen).box({350, 100, gap, 400}, kDark);
        const PixelRect got = tighten_screen_box(c.img, kBox);
        EXPECT_EQ(got.right(), reaches ? 400 : 350) << gap;
    }
}

TEST(TightenScreenBox, ImplausibleEdgesKeepTheBox) {
    Canvas c(600, 600, kDark);
    // The edges found would be 60 pixels apart in a box 200 wide, too narrow to be believed, so
    // the coarse box comes back unchanged.
    c.box({270, 100, 60, 400}, kScreen);  // a bright bar through the centre, not a screen
    EXPECT_EQ(tighten_screen_box(c.img, kBox), kBox);
}

}  // namespace
}  // namespace quorin
