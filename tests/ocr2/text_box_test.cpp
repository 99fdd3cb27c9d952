#include <gtest/gtest.h>

#include <vector>

#include "core/game_icons/icon_match.h"
#include "core/ocr/text_box.h"
#include "tests/ocr2/picture_kit.h"

namespace quorin {
namespace {

using test::Sketch;

const Rgba kScene{220, 220, 220, 255};
const Rgba kPanel{30, 30, 30, 255};

std::optional<uint32_t> scan(const std::vector<uint32_t>& values) {
    std::vector<uint32_t> positions(values.size());
    for (size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<uint32_t>(100 + i);
    return scan_for_edge(positions, [&](uint32_t p) { return values[p - 100]; });
}

TEST(TextBox, EdgeScan) {
    struct Case {
        const char* name;
        std::vector<uint32_t> values;  // brightness at positions 100, 101, …
        std::optional<uint32_t> edge;
    } cases[] = {
        {"fewer than 8 positions", {50, 50, 50, 50, 90, 90, 90}, std::nullopt},
        {"steps of 13 never count", {50, 50, 50, 50, 63, 63, 63, 63, 37, 37}, std::nullopt},
        {"three at 14 make an edge at the first", {50, 50, 50, 50, 64, 64, 64, 64}, 104},
        {"differing either way", {50, 50, 50, 50, 36, 90, 36, 50}, 104},
        {"a run broken off starts again", {50, 50, 50, 50, 90, 90, 50, 90, 90, 90}, 107},
        {"position 0 is never tested", {90, 90, 10, 50, 50, 50, 50, 50}, std::nullopt},
        {"the base is the median of positions 1 to 3", {90, 90, 50, 50, 90, 90, 90, 50}, 104},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scan(c.values), c.edge);
    }
}

TEST(TextBox, Medians) {
    std::vector<uint8_t> v = {9, 1, 5, 7};
    EXPECT_EQ(median_of_values(v), 7u);  // upper of the two middle values
    EXPECT_EQ(median_of_values(std::span<uint8_t>()), 0u);
    const std::vector<RgbColour> reds = {{10, 0, 0}, {30, 0, 0}, {20, 0, 0}, {40, 0, 0}};
    EXPECT_EQ(channel_median(reds, 0), 30u);

    Sketch s(20, 10, {0, 0, 0, 255});
    s.fill({4, 0, 1, 6}, {0, 90, 0, 255});  // column 4: six of ten rows at 90
    s.fill({0, 3, 20, 1}, {0, 0, 60, 255}); // row 3 at 60 except where column 4 crosses
    EXPECT_EQ(column_median(s.pic, 4, 0, 10), 90u);
    EXPECT_EQ(column_median(s.pic, 4, 6, 100), 0u);  // rows past the picture are cut
    EXPECT_EQ(row_median(s.pic, 3, 0, 20), 60u);     // every second column: 4 is one
    EXPECT_EQ(row_median(s.pic, 3, 5, 5), 0u);
    EXPECT_EQ(column_median(s.pic, 20, 0, 10), 0u);
}

// A dark panel with `margin` pixels left and right of a 100 px line of text at
// x 100 … 200, y 40 … 60 (lh 20), 10 px above and below, on a bright scene.
Sketch panel_scene(int margin, int width = 300) {
    Sketch s(width, 100, kScene);
    s.fill({100 - margin, 30, 100 + 2 * margin, 40}, kPanel);
    s.word("Hello", 100, 40, 100, 20, {250, 250, 250, 255});
    return s;
}

TEST(TextBox, PanelAroundALine) {
    const Sketch s = panel_scene(20);
    EXPECT_EQ(find_text_box_around(s.pic, {100, 40, 100, 20}, 20), (PixelRect{80, 30, 140, 40}));
}

TEST(TextBox, LeftMarginBounds) {
    // lh 20: the left margin must lie within 6 … 50 pixels.
    struct Case {
        int margin;
        bool box;
    } cases[] = {{5, false}, {6, true}, {50, true}, {51, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.margin);
        const Sketch s = panel_scene(c.margin);
        const auto box = find_text_box_around(s.pic, {100, 40, 100, 20}, 20);
        ASSERT_EQ(box.has_value(), c.box);
        if (box) {
            EXPECT_EQ(*box, (PixelRect{100 - c.margin, 30, 100 + 2 * c.margin, 40}));
        }
    }
}

TEST(TextBox, SmallLineHeightIsRaisedToFour) {
    // A margin of 5: 1.25 line heights once lh 1 counts as 4; under 0.3 × 20 for lh 20.
    Sketch s(100, 30, kScene);
    s.fill({15, 5, 40, 20}, kPanel);
    s.word("Hi", 20, 10, 30, 10, test::kWhite);
    EXPECT_EQ(find_text_box_around(s.pic, {20, 10, 30, 10}, 1), (PixelRect{15, 5, 40, 20}));
    EXPECT_EQ(find_text_box_around(s.pic, {20, 10, 30, 10}, 20), std::nullopt);
}

TEST(TextBox, NoPanel) {
    const Sketch flat(300, 100, kScene);
    EXPECT_EQ(find_text_box_around(flat.pic, {100, 40, 100, 20}, 20), std::nullopt);
    // At x 0 there is nothing to the left.
    Sketch s(300, 100, kScene);
    s.fill({0, 30, 220, 40}, kPanel);
    EXPECT_EQ(find_text_box_around(s.pic, {0, 40, 200, 20}, 20), std::nullopt);
    // Empty rectangles and pictures.
    const Sketch p = panel_scene(20);
    EXPECT_EQ(find_text_box_around(p.pic, {100, 40, 0, 20}, 20), std::nullopt);
    EXPECT_EQ(find_text_box_around(p.pic, {100, 40, 100, 0}, 20), std::nullopt);
    EXPECT_EQ(find_text_box_around(RgbaView(), {100, 40, 100, 20}, 20), std::nullopt);
}

TEST(TextBox, PanelCutByThePictureBorder) {
    // The panel runs past the right border: no right edge, so the right margin equals
    // the left one (Rraw = min(tr + gap, W)).
    Sketch s(230, 100, kScene);
    s.fill({80, 30, 150, 40}, kPanel);
    EXPECT_EQ(find_text_box_around(s.pic, {100, 40, 100, 20}, 20), (PixelRect{80, 30, 140, 40}));
    // Cut at 210: tr + gap is past the border, so the box ends there.
    Sketch narrow(210, 100, kScene);
    narrow.fill({80, 30, 130, 40}, kPanel);
    EXPECT_EQ(find_text_box_around(narrow.pic, {100, 40, 100, 20}, 20), (PixelRect{80, 30, 130, 40}));
}

TEST(TextBox, FarEdgesFallBackToMargins) {
    // Right edge 50 px past the text (more than 2 × gap + 4 = 44): the margin stands
    // in; the panel reaches the picture's bottom, so below the box ends 3 × gap / 5
    // (12) under the text; above, the edge is found at any distance.
    Sketch s(400, 72, kScene);
    s.fill({80, 5, 170, 67}, kPanel);
    const auto box = find_text_box_around(s.pic, {100, 40, 100, 20}, 20);
    ASSERT_TRUE(box);
    EXPECT_EQ(*box, (PixelRect{80, 5, 140, 67}));
}

TEST(TextBox, RectanglesOutsideThePicture) {
    const Sketch s = panel_scene(20);
    EXPECT_EQ(find_text_box_around(s.pic, {100, 100, 100, 20}, 20), std::nullopt);  // y = H
    EXPECT_EQ(find_text_box_around(s.pic, {300, 40, 10, 20}, 20), std::nullopt);    // x = W
    EXPECT_EQ(find_text_box_around(s.pic, {-5, 40, 100, 20}, 20), std::nullopt);
    // Reaching past the bottom and right: cut to the picture; whatever is found lies inside it.
    for (const PixelRect r : {PixelRect{100, 40, 1000, 20}, PixelRect{100, 40, 100, 500}, PixelRect{299, 99, 1, 1}}) {
        const auto box = find_text_box_around(s.pic, r, 20);
        if (box) {
            EXPECT_TRUE(box->x >= 0 && box->y >= 0 && box->right() <= 300 && box->bottom() <= 100);
        }
    }
}

}  // namespace
}  // namespace quorin
