// Finding the phone's bright screen on a cell grid.
#include <gtest/gtest.h>

#include "core/phone/phone_screen.h"
#include "tests/support/canvas.h"

namespace quorin {
namespace {

using test::Canvas;

// Paints bright boxes on a dark ground and checks which box bright_regions reports at one
// threshold, with its last argument choosing the upright mode (true) or any shape (false). It then
// checks what find_phone_screen settles on for the whole picture, where a lower threshold may
// widen the first box but not move it elsewhere. Boxes are given in grid cells, so an expected
// result is exact where the drawing fills whole cells. The test for a turned phone works in pixels
// with tolerances instead.
constexpr Rgb kDark{20, 22, 26}, kScreen{235, 235, 235};
constexpr int kCell = 6;

// A 480 × 360 picture: 80 × 60 cells, widths 7 … 27 cells pass.
Canvas night() { return Canvas(480, 360, kDark); }

// Works in cells and returns pixels: cells(20, 10, 15, 35) is {120, 60, 90, 210}. A box that
// starts and ends on grid lines fills its cells completely, so results can be compared with
// equality.
PixelRect cells(int col, int row, int w, int h) { return {col * kCell, row * kCell, w * kCell, h * kCell}; }

TEST(BrightRegions, FindsAnUprightScreenAtEveryThreshold) {
    Canvas c = night();
    c.box(cells(20, 10, 15, 35), kScreen);
    // The screen's 235 is above all five thresholds and the ground's 20 … 26 below them, so the
    // box must not change with the threshold or the mode.
    for (int t : {175, 150, 130, 100, 75}) {
        EXPECT_EQ(bright_regions(c.img, t, true), cells(20, 10, 15, 35)) << t;
        EXPECT_EQ(bright_regions(c.img, t, false), cells(20, 10, 15, 35)) << t;
    }
    EXPECT_EQ(find_phone_screen(c.img), cells(20, 10, 15, 35));
}

TEST(BrightRegions, PicturesUnder96PixelsGiveNone) {
    // In either case a single side is one pixel short. The picture is bright throughout, so a
    // missing brightness cannot be the reason for the empty result.
    for (auto [w, h] : {std::pair{95, 360}, {480, 95}}) {
        Canvas c(w, h, kScreen);
        EXPECT_FALSE(bright_regions(c.img, 175, false)) << w << "x" << h;
        EXPECT_FALSE(find_phone_screen(c.img));
    }
    // A view without any pixels has to give an empty result as well.
    EXPECT_FALSE(find_phone_screen(RgbaView{}));
}

TEST(BrightRegions, BoxesTouchingTheGridEdges) {
    struct Case {
        const char* what;
        PixelRect box;
        // The bottom edge depends on the threshold: rows 25 … 59 include the last one, which
        // passes at 175 but not at 150, 115 or 75. The other three edges refuse the box at 175
        // too.
        bool at_175, below_175;
    } cases[] = {
        {"top row", cells(20, 0, 15, 35), false, false},
        {"left column", cells(0, 10, 15, 35), false, false},
        {"right column", cells(65, 10, 15, 35), false, false},
        {"bottom row", cells(20, 25, 15, 35), true, false},
        {"one cell clear of every edge", cells(1, 1, 15, 35), true, true},
    };
    for (const auto& k : cases) {
        Canvas c = night();
        c.box(k.box, kScreen);
        EXPECT_EQ(bright_regions(c.img, 175, true).has_value(), k.at_175) << k.what;
        for (int t : {150, 115, 75}) EXPECT_EQ(bright_regions(c.img, t, true).has_value(), k.below_175) << k.what << t;
    }
}

TEST(BrightRegions, WidthWindowComesFromThePictureHeight) {
    struct Case {
        // The height stays at 40 rows. Even at 28 cells the proportions are upright, 4·40 = 160 ≥
        // 5·28 = 140, so the refusal comes from the width window.
        int w_cells;
        bool found;
    } cases[] = {{6, false}, {7, true}, {27, true}, {28, false}};
    for (const auto& k : cases) {
        Canvas c = night();
        c.box(cells(10, 5, k.w_cells, 40), kScreen);
        EXPECT_EQ(bright_regions(c.img, 175, true).has_value(), k.found) << k.w_cells;
    }
}

TEST(BrightRegions, ShapeTestsOfBothModes) {
    struct Case {
        // Neighbouring cases sit on both sides of a limit: 22 × 28 stands upright because 112 ≥
        // 110, 23 × 28 does not because 112 < 115. The last case is tall enough for the any-shape
        // mode, 5·15 = 75 ≥ 60, and fails on its proportions, 150 < 156.
        int w, h;
        bool upright, any_shape;
    } cases[] = {
        {15, 35, true, true},    // tall
        {22, 28, true, true},    // 4·28 ≥ 5·22 and 28 cells ≥ 45 % of 60 rows
        {23, 28, false, true},   // a little too wide to stand upright
        {15, 26, false, true},   // too short upright (26 < 27), tall enough otherwise
        {15, 12, false, true},   // 5·12 = 60 rows
        {15, 11, false, false},  // 5·11 < 60
        {26, 15, false, false},  // 10·15 < 6·26
    };
    for (const auto& k : cases) {
        Canvas c = night();
        c.box(cells(10, 5, k.w, k.h), kScreen);
        EXPECT_EQ(bright_regions(c.img, 175, true).has_value(), k.upright) << k.w << "x" << k.h;
        EXPECT_EQ(bright_regions(c.img, 175, false).has_value(), k.any_shape) << k.w << "x" << k.h;
    }
}

TEST(BrightRegions, HollowFrameCountsItsEnclosedContent) {
    Canvas closed = night();
    // The ring is one cell thick: 96 bright cells around a dark middle, out of 525 in the box. It
    // passes because the enclosed middle counts as part of the screen.
    closed.ring(cells(20, 10, 15, 35), kCell, kScreen);
    EXPECT_EQ(bright_regions(closed.img, 175, true), cells(20, 10, 15, 35));

    Canvas open = night();
    // The dark box is drawn after the ring and cuts five cells out of its left side. The middle is
    // now joined to the ground outside, so it no longer counts and the thin frame alone is
    // refused.
    open.ring(cells(20, 10, 15, 35), kCell, kScreen).box(cells(20, 20, 1, 5), kDark);
    EXPECT_FALSE(bright_regions(open.img, 175, true));
}

TEST(BrightRegions, OfEqualCandidatesTheLaterOneWins) {
    Canvas c = night();
    // Both boxes are 15 × 35 cells, so size cannot decide. The second starts lower and further
    // right, which makes it the later one whether the grid is walked by rows or by columns.
    c.box(cells(10, 10, 15, 35), kScreen).box(cells(45, 12, 15, 35), kScreen);
    EXPECT_EQ(bright_regions(c.img, 175, true), cells(45, 12, 15, 35));
}

TEST(BrightRegions, StackedPartsOfOneScreenJoin) {
    struct Case {
        const char* what;
        // Neither part would pass alone: the upper has 20 rows and the lower 13, both under the 27
        // an upright screen needs. A result therefore proves a join across the dark rows 30 and
        // 31, and it spans rows 10 … 44. Widths of 15 and 18 join, 15 and 19 do not. In the last
        // case the parts share just columns 33 and 34.
        PixelRect lower;
        std::optional<PixelRect> found;
    } cases[] = {
        {"same width below a dark band", cells(20, 32, 15, 13), cells(20, 10, 15, 35)},
        {"a fifth wider", cells(20, 32, 18, 13), cells(20, 10, 18, 35)},
        {"too wide to be the same screen", cells(20, 32, 19, 13), std::nullopt},
        {"too far to the side", cells(33, 32, 15, 13), std::nullopt},
    };
    for (const auto& k : cases) {
        Canvas c = night();
        c.box(cells(20, 10, 15, 20), kScreen).box(k.lower, kScreen);
        EXPECT_EQ(bright_regions(c.img, 175, true), k.found) << k.what;
    }
}

TEST(BrightRegions, BelowTheTopThresholdTheScreenMustStandOut) {
    // A screen of brightness 120 at threshold 100 needs sides of 70 or darker.
    for (auto [side, found] : {std::pair{70, true}, {71, false}, {90, false}}) {
        const uint8_t v = static_cast<uint8_t>(side);
        // All three grounds are already below the threshold of 100, so the contrast decides: 120 −
        // 70 = 50 is enough, 120 − 71 = 49 is not.
        Canvas c(480, 360, {v, v, v});
        c.box(cells(20, 10, 15, 35), {120, 120, 120});
        EXPECT_EQ(bright_regions(c.img, 100, true).has_value(), found) << side;
    }
}

TEST(BrightRegions, OnlyNearlyGreyPixelsPass) {
    // The channels of the refused colour lie 55 apart, those of the last one 29. Both are bright,
    // so the difference between channels decides.
    for (auto [colour, found] : {std::pair{Rgb{255, 255, 255}, true}, {Rgb{255, 200, 200}, false}, {Rgb{255, 226, 226}, true}}) {
        Canvas c(480, 360, {10, 10, 80});  // a ground that is not grey passes no threshold, not even 0
        c.box(cells(20, 10, 15, 35), colour);
        // At 0 and −5 brightness excludes nothing. If the ground passed as well, the bright area
        // would fill the picture and touch its edges.
        for (int t : {175, 75, 0, -5}) EXPECT_EQ(bright_regions(c.img, t, true).has_value(), found) << int(colour.g) << " " << t;
    }
}

TEST(FindPhoneScreen, LowerThresholdsMayWidenTheFirstBox) {
    struct Case {
        int extra_rows;
        int found_rows;
    } cases[] = {{14, 49}, {21, 35}};  // 1.4 times the first box is taken, 1.6 times is not
    for (const auto& k : cases) {
        Canvas c = night();
        // The two parts adjoin at row 38. At 175 the upper part alone is bright; a threshold under
        // 140 sees one longer box. With 21 extra rows that box ends at row 58, clear of the bottom
        // edge, so its size is what rules it out.
        c.box(cells(20, 3, 15, 35), {200, 200, 200}).box(cells(20, 38, 15, k.extra_rows), {140, 140, 140});
        EXPECT_EQ(bright_regions(c.img, 175, true), cells(20, 3, 15, 35));
        EXPECT_EQ(find_phone_screen(c.img), cells(20, 3, 15, k.found_rows)) << k.extra_rows;
    }
}

TEST(FindPhoneScreen, ALargerScreenElsewhereDoesNotReplaceTheFirst) {
    Canvas c = night();
    // The second box is 476 cells against 360, about 1.3 times, a growth that would be accepted in
    // place. It is turned down because it lies elsewhere.
    c.box(cells(10, 10, 12, 30), {200, 200, 200}).box(cells(50, 8, 14, 34), {140, 140, 140});
    EXPECT_EQ(find_phone_screen(c.img), cells(10, 10, 12, 30));
}

TEST(FindPhoneScreen, PhoneTurnedEightDegrees) {
    Canvas c = night();
    c.turned_box(230, 180, 90, 210, 8, kScreen);
    const auto box = find_phone_screen(c.img);
    ASSERT_TRUE(box);
    // The cells of the turned screen's bounding box (about 118 × 220 pixels).
    EXPECT_NEAR(box->x + box->w / 2.0, 230, 6);
    EXPECT_NEAR(box->y + box->h / 2.0, 180, 6);
    // These bounds are whole cells, 18 … 21 wide and 35 … 38 high, since cells the slanted sides
    // cover in part may count or not.
    EXPECT_GE(box->w, 108);
    EXPECT_LE(box->w, 126);
    EXPECT_GE(box->h, 210);
    EXPECT_LE(box->h, 228);
}

}  // namespace
}  // namespace quorin
