// The measured look of a phone line.
#include <gtest/gtest.h>

#include "core/phone/line_colours.h"
#include "tests/support/canvas.h"

namespace quorin {
namespace {

using test::Canvas;

// Draws lines of text on bubbles and plain screens and checks the look that is measured for them.
// measure_line_style gives the colours, the outline, and whether a line is a centred label or
// belongs to the end side. is_mostly_blue, probe_line_edges and pixel_at_scaled are smaller
// measurements tested on their own. Shares of the width refer to kRegion, which starts at x 50 and
// is 300 wide, so 3 pixels make one per cent.
constexpr Rgb kScreen{235, 235, 235}, kInk{40, 40, 40}, kGrey{200, 200, 200};
constexpr Rgb kBubbleBlue{20, 100, 230}, kOutlineBlue{0, 60, 160}, kEdgeBlue{30, 90, 220};
constexpr PixelRect kRegion{50, 20, 300, 260};  // the phone screen

Canvas screen() { return Canvas(400, 300, kScreen); }

TEST(MeasureLineStyle, BackgroundAndTextColours) {
    Canvas c = screen();
    c.box({100, 100, 120, 30}, kGrey).strokes({110, 108, 100, 14}, kInk);
    const LineStyle st = measure_line_style(c.img, {110, 108, 100, 14}, kRegion);
    // The bubble reaches 10 columns and 8 rows beyond the text, and its grey is taken as the
    // ground, not the lighter screen around it.
    EXPECT_EQ(st.bg, kGrey);
    EXPECT_EQ(st.fg, kInk);
    EXPECT_FALSE(st.boxed);
}

TEST(MeasureLineStyle, TextColourWithoutInk) {
    for (auto [ground, fg] : {std::pair{Rgb{126, 127, 127}, Rgb{255, 255, 255}}, {Rgb{127, 127, 127}, Rgb{40, 42, 50}}}) {
        Canvas c(400, 300, ground);
        // The stripe differs from the ground by 70 in blue, too little to count as ink, so the
        // text colour is chosen by the ground: white on the darker one, a dark tone on the
        // lighter. One step in red, from 126 to 127, flips the choice. The sum 127 + 70 = 197 fits
        // in a byte.
        c.box({110, 108, 100, 14}, {ground.r, ground.g, static_cast<uint8_t>(ground.b + 70)});  // within 70
        EXPECT_EQ(measure_line_style(c.img, {110, 108, 100, 14}, kRegion).fg, fg) << int(ground.r);
    }
}

TEST(MeasureLineStyle, OutlineOfTheBubble) {
    // A grey bubble's blue outline is reported directly, but on a blue bubble a light rim has to
    // separate the two, so the third case has no edge. At the picture's corner the rays to the
    // left and upwards have no pixels, and the remaining two are not enough.
    struct Case {
        const char* what;
        std::function<void(Canvas&)> draw;
        PixelRect line;
        std::optional<Rgb> edge;
    } cases[] = {
        {"grey bubble in a blue outline",
         [](Canvas& c) { c.box({90, 90, 140, 50}, kEdgeBlue).box({93, 93, 134, 44}, kGrey); }, {110, 108, 100, 14}, kEdgeBlue},
        {"blue bubble, light rim, darker blue outline",
         [](Canvas& c) { c.box({90, 90, 140, 50}, kOutlineBlue).box({93, 93, 134, 44}, {250, 250, 250}).box({95, 95, 130, 40}, kBubbleBlue); },
         {110, 108, 100, 14}, kOutlineBlue},
        {"blue bubble without a rim",
         [](Canvas& c) { c.box({90, 90, 140, 50}, kOutlineBlue).box({93, 93, 134, 44}, kBubbleBlue); }, {110, 108, 100, 14},
         std::nullopt},
        {"plain screen", [](Canvas&) {}, {110, 108, 100, 14}, std::nullopt},
        {"at the picture's corner only two rays",
         [](Canvas& c) { c.box({0, 0, 80, 30}, kEdgeBlue).box({0, 0, 76, 26}, kGrey); }, {0, 0, 60, 12}, std::nullopt},
    };
    for (const auto& k : cases) {
        Canvas c = screen();
        k.draw(c);
        c.strokes(k.line, {255, 255, 255});
        EXPECT_EQ(measure_line_style(c.img, k.line, kRegion).edge, k.edge) << k.what;
    }
}

TEST(MeasureLineStyle, ACornerLineStillMeasuresItsGround) {
    Canvas c = screen();
    c.box({0, 0, 80, 30}, kGrey).strokes({0, 0, 60, 12}, kInk);
    // The whole picture serves as the region here, because a line at (0, 0) lies outside kRegion.
    const LineStyle st = measure_line_style(c.img, {0, 0, 60, 12}, {0, 0, 400, 300});
    EXPECT_EQ(st.bg, kGrey);
    EXPECT_EQ(st.fg, kInk);
}

TEST(MeasureLineStyle, CentredLabelOnThePlainScreen) {
    // The screen is 300 wide from x 50: its centre is at 200.
    struct Case {
        const char* what;
        int x, w;
        bool label;
    } cases[] = {
        {"44 % wide, centred", 134, 132, true},
        {"45 % wide", 133, 135, false},
        {"centre 3 % off", 143, 132, true},
        {"centre 4 % off", 146, 132, false},
    };
    for (const auto& k : cases) {
        Canvas c = screen();
        c.strokes({k.x, 150, k.w, 14}, kInk);
        EXPECT_EQ(measure_line_style(c.img, {k.x, 150, k.w, 14}, kRegion).label, k.label) << k.what;
    }
    Canvas bubble = screen();
    // The text has the place and size of the first case, so the bubble beneath it is what changes
    // the answer.
    bubble.box({120, 140, 160, 34}, kGrey).strokes({134, 150, 132, 14}, kInk);
    EXPECT_FALSE(measure_line_style(bubble.img, {134, 150, 132, 14}, kRegion).label);  // on a bubble, not the screen
}

TEST(MeasureLineStyle, EndSide) {
    // From x 113 the centre is 227, (227 − 50) / 300 = 59 %, and the start is 63 / 300 = 21 %.
    // From x 110 the centre is the same, but a start at 60 / 300 = 20 % is not enough. A blue
    // ground makes it the end side even for a line on the left.
    struct Case {
        const char* what;
        Rgb ground;
        int x, w;
        bool end;
    } cases[] = {
        {"right part of the screen", kGrey, 113, 228, true},      // centre at 59 %, x at 21 %
        {"starting at 20 %", kGrey, 110, 234, false},
        {"left part", kGrey, 60, 100, false},
        {"bluish, B − R = 100", {30, 90, 130}, 60, 100, false},
        {"blue background, B − R = 101", {29, 90, 130}, 60, 100, true},
        {"mostly strong blue pixels", {30, 60, 200}, 60, 100, true},
    };
    for (const auto& k : cases) {
        Canvas c(400, 300, k.ground);
        c.strokes({k.x, 150, k.w, 14}, {250, 250, 250});
        EXPECT_EQ(measure_line_style(c.img, {k.x, 150, k.w, 14}, kRegion).end, k.end) << k.what;
    }
}

TEST(IsMostlyBlue, ThirtyPercentOfTheSamples) {
    // One row of ten samples at x 100, 102, …, 118.
    for (auto [blue, mostly] : {std::pair{3, true}, {2, false}}) {
        Canvas c = screen();
        // The dots are two columns apart to land on the sampled pixels; 3 of 10 reach the 30 %,
        // and 2 do not.
        for (int i = 0; i < blue; ++i) c.dot(100 + 2 * i, 50, {20, 60, 200});
        EXPECT_EQ(is_mostly_blue(c.img, {100, 50, 20, 1}), mostly) << blue;
    }
    Canvas c(400, 300, {20, 60, 200});
    // A box without width has no samples and counts as not blue, as does the one at x 400, wholly
    // outside the picture.
    EXPECT_FALSE(is_mostly_blue(c.img, {100, 50, 0, 10}));
    EXPECT_TRUE(is_mostly_blue(c.img, {390, 290, 50, 50}));  // cut at the picture
    EXPECT_FALSE(is_mostly_blue(c.img, {400, 0, 10, 10}));
}

constexpr Rgb kBubble{150, 150, 150};  // more than 50 from the screen

TEST(ProbeLineEdges, StepsToTheBubblesEdge) {
    // The reach allowed grows with the line's height, but not in proportion: 11 rows for a height
    // of 10 and 29 for a height of 40.
    struct Case {
        int h, reach;  // line height, bubble rows above and below the line
        bool found;
    } cases[] = {{10, 11, true}, {10, 12, false}, {40, 29, true}, {40, 30, false}};
    for (const auto& k : cases) {
        Canvas c = screen();
        const PixelRect line{100, 100, 120, k.h};
        c.box({90, line.y - k.reach, 140, k.h + 2 * k.reach}, kBubble);
        const auto p = probe_line_edges(c.img, line, kBubble, {0, 0, 400, 300});
        ASSERT_EQ(p.has_value(), k.found) << k.h << " " << k.reach;
        if (p) {
            // The distance is four times the rows between the line and the bubble's edge, so a
            // reach of 11 gives 44.
            EXPECT_EQ(p->distance, 4u * k.reach);
            EXPECT_EQ(p->colour, kScreen);
        }
    }
}

TEST(ProbeLineEdges, LimitsAndPictureEdges) {
    Canvas c = screen();
    c.box({90, 95, 140, 20}, kBubble);
    const PixelRect line{100, 100, 120, 10};
    EXPECT_TRUE(probe_line_edges(c.img, line, kBubble, {0, 0, 400, 300}));
    // Rows outside the limits count as steps but are not looked at.
    EXPECT_FALSE(probe_line_edges(c.img, line, kBubble, {0, 95, 400, 200}));
    // The quarter column is 380 + 120 / 4 = 410, and the picture ends at 399.
    EXPECT_FALSE(probe_line_edges(c.img, {380, 100, 120, 10}, kBubble, {0, 0, 400, 300}));  // quarter column past the picture
    Canvas top = screen();
    top.box({0, 0, 400, 40}, kBubble);
    EXPECT_FALSE(probe_line_edges(top.img, {100, 0, 120, 10}, kBubble, {0, 0, 400, 300}));  // nothing above row 0
}

TEST(PixelAtScaled, OutsideThePictureIsNone) {
    Canvas c = screen();
    c.dot(10, 20, kInk);
    // The point is the start plus direction times distance: 0 + 1 · 10 = 10 in row 20. The calls
    // below land on column −1, column 400 and row 300, each one step outside the 400 × 300
    // picture.
    EXPECT_EQ(pixel_at_scaled(c.img, 0, 20, 1, 0, 10), std::optional<Rgb>(kInk));
    EXPECT_FALSE(pixel_at_scaled(c.img, 0, 20, -1, 0, 1));
    EXPECT_FALSE(pixel_at_scaled(c.img, 399, 20, 1, 0, 1));
    EXPECT_FALSE(pixel_at_scaled(c.img, 10, 299, 0, 1, 1));
}

}  // namespace
}  // namespace quorin
