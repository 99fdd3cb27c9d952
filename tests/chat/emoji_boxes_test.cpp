// Coloured marks between the words of a message.
#include <gtest/gtest.h>

#include "core/chat/emoji_boxes.h"
#include "tests/support/canvas.h"

namespace quorin {
namespace {

using test::Canvas;

constexpr Rgb kBg{250, 250, 250}, kText{30, 30, 30}, kRed{220, 30, 30};

// Fixes the ground and text colours so that tests vary just the text size and the region. The
// default region is exactly the 400 by 300 picture they draw on.
std::vector<PixelRect> find(const Canvas& c, uint32_t size, PixelRect region = {0, 0, 400, 300}) {
    return find_emoji_boxes(c.img, region, kBg, kText, size);
}

// The blend is judged against the text colour of each case. Halfway from kBg to blue_text is
// (250+20)/2 = 135, (250+60)/2 = 155, (250+200)/2 = 225: bluish, yet refused. The last case lies 5
// from kRed in each channel.
TEST(IsEmojiPixel, StronglyColouredAndOffTheTextBlend) {
    const Rgb blue_text{20, 60, 200};
    struct Case {
        Rgb pixel;
        Rgb text;
        bool mark;
    } cases[] = {
        {{128, 128, 128}, kText, false},  // grey
        {{255, 255, 255}, kText, false},
        {{0, 0, 0}, kText, false},
        {kRed, kText, true},
        {{135, 155, 225}, blue_text, false},  // halfway between white and the blue text: an edge of a letter
        {{220, 120, 40}, blue_text, true},    // orange is far from that blend
        {{215, 35, 35}, kRed, false},         // too near the text colour
    };
    for (const auto& k : cases)
        EXPECT_EQ(is_emoji_pixel(k.pixel, kBg, k.text), k.mark) << int(k.pixel.r) << "," << int(k.pixel.g) << "," << int(k.pixel.b);
}

// Limits at text size 20, pinned from both sides. A 10 by 10 ring one pixel thick has 100 - 64 =
// 36 pixels; the bar inside adds 3 or 4, giving 39 and 40. The bar does not touch the ring, yet
// counts towards the same box.
TEST(FindEmojiBoxes, SizeTests) {
    struct Case {
        const char* what;
        std::function<void(Canvas&)> draw;
        size_t boxes;
    } cases[] = {
        {"a disc 20 across", [](Canvas& c) { c.disc(110, 110, 10, kRed); }, 1},
        {"9 wide", [](Canvas& c) { c.box({100, 100, 9, 20}, kRed); }, 0},
        {"46 tall", [](Canvas& c) { c.box({100, 100, 20, 46}, kRed); }, 0},
        {"45 tall", [](Canvas& c) { c.box({100, 100, 20, 45}, kRed); }, 1},
        {"39 pixels", [](Canvas& c) { c.ring({100, 100, 10, 10}, 1, kRed).box({104, 104, 3, 1}, kRed); }, 0},
        {"40 pixels", [](Canvas& c) { c.ring({100, 100, 10, 10}, 1, kRed).box({104, 104, 4, 1}, kRed); }, 1},
    };
    for (const auto& k : cases) {
        Canvas c(400, 300, kBg);
        k.draw(c);
        EXPECT_EQ(find(c, 20).size(), k.boxes) << k.what;
    }
    Canvas disc(400, 300, kBg);
    disc.disc(110, 110, 10, kRed);
    EXPECT_EQ(find(disc, 20), (std::vector<PixelRect>{{100, 100, 20, 20}}));
}

TEST(FindEmojiBoxes, StackedPiecesMergeSideBySideOnesDoNot) {
    Canvas stacked(400, 300, kBg);
    stacked.box({100, 100, 20, 8}, kRed).box({100, 111, 20, 8}, kRed);  // three empty rows between
    // Rows 100 to 107 and 111 to 118 become one box 119 - 100 = 19 tall, gap included.
    EXPECT_EQ(find(stacked, 24), (std::vector<PixelRect>{{100, 100, 20, 19}}));
    EXPECT_TRUE(find(stacked, 23).empty());  // margin 3: two pieces each too low

    Canvas apart(400, 300, kBg);
    // A single empty column, 110, is enough to keep these apart, so neighbouring marks are not
    // taken for one.
    apart.box({100, 100, 10, 20}, kRed).box({111, 100, 10, 20}, kRed);
    EXPECT_EQ(find(apart, 20), (std::vector<PixelRect>{{100, 100, 10, 20}, {111, 100, 10, 20}}));
}

TEST(FindEmojiBoxes, MarksMustSitOnTheBackground) {
    Canvas corner(400, 300, kBg);
    corner.box({1, 1, 20, 20}, kRed);
    EXPECT_EQ(find(corner, 20).size(), 1u);  // top and left points clamped to row and column 0

    Canvas far_corner(400, 300, kBg);
    far_corner.box({380, 280, 20, 20}, kRed);
    EXPECT_EQ(find(far_corner, 20).size(), 1u);  // 16 points beyond the picture, 16 on the ground
    // Being grey, the rule adds no coloured pixels; it only covers ground above the mark, and that
    // is enough to refuse it.
    far_corner.box({370, 276, 30, 3}, {120, 120, 120});  // a grey rule along its top
    EXPECT_TRUE(find(far_corner, 20).empty());

    Canvas strip(400, 300, kBg);
    strip.box({80, 90, 200, 40}, {60, 60, 200}).disc(110, 110, 10, kRed);
    EXPECT_TRUE(find(strip, 20).empty());
}

TEST(FindEmojiBoxes, ReadingOrderByRowBands) {
    Canvas c(400, 300, kBg);
    // Within a band x decides: the box at 100 comes before the one at 200 although it sits four
    // pixels lower.
    c.box({200, 100, 20, 20}, kRed).box({100, 104, 20, 20}, kRed).box({50, 110, 20, 20}, kRed);
    // Bands (y + h/2) / 20: 5, 5 and 6.
    EXPECT_EQ(find(c, 20), (std::vector<PixelRect>{{100, 104, 20, 20}, {200, 100, 20, 20}, {50, 110, 20, 20}}));
}

TEST(FindEmojiBoxes, RegionsClippedToThePicture) {
    Canvas c(400, 300, kBg);
    c.box({380, 280, 20, 20}, kRed);
    // No width, then a start exactly on the right edge, then one on the bottom edge: each leaves
    // nothing to search.
    EXPECT_TRUE(find(c, 20, {100, 100, 0, 50}).empty());
    EXPECT_TRUE(find(c, 20, {400, 0, 50, 50}).empty());
    EXPECT_TRUE(find(c, 20, {0, 300, 50, 50}).empty());
    EXPECT_EQ(find(c, 20, {300, 200, 5000, 5000}).size(), 1u);
    EXPECT_EQ(find(c, 20, {-50, -50, 500, 400}).size(), 1u);
}

}  // namespace
}  // namespace quorin
