// Pictures and icons on the phone screen apart from its text.
#include <gtest/gtest.h>

#include "core/phone/screen_blocks.h"
#include "tests/support/canvas.h"

namespace quorin {
namespace {

using test::Canvas;

// Draws photos, icons and bars on a plain white screen and checks how find_phone_blocks sorts them
// into large blocks and small marks. It works on a grid of 6-pixel cells, so the tests either draw
// on exact cells or allow for about one cell of difference. Areas covered by the text lines passed
// in, or by their avatars, must not be reported.
constexpr Rgb kWhite{240, 240, 240}, kPhoto{40, 40, 40}, kIcon{30, 120, 220};
// A 600 × 1000 screen: the inner grid starts at (15, 25), 95 × 158 cells.
constexpr PixelRect kRegion{0, 0, 600, 1000};

Canvas white() { return Canvas(600, 1000, kWhite); }

// Counts cells from the inner grid's origin, so a drawn area fills its cells exactly. The grid
// leaves out a fortieth of the region on each side, 600 / 40 = 15 and 1000 / 40 = 25.
PixelRect cells(int c, int r, int n, int m) { return {15 + 6 * c, 25 + 6 * r, 6 * n, 6 * m}; }

// Compares the four edges rather than position and size, so errors on two opposite sides cannot
// add up in the width.
void expect_near(const PixelRect& got, const PixelRect& want, int tol) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.right(), want.right(), tol);
    EXPECT_NEAR(got.bottom(), want.bottom(), tol);
}

TEST(FindPhoneBlocks, PhotoInTheMiddleIsABlock) {
    Canvas c = white();
    c.box({200, 333, 200, 334}, kPhoto);
    const PhoneBlocks b = find_phone_blocks(c.img, kRegion, {});
    ASSERT_EQ(b.blocks.size(), 1u);
    EXPECT_TRUE(b.marks.empty());
    // The photo does not start on a cell border, (200 − 15) / 6 is about 30.8, so each edge may be
    // off by up to one cell.
    expect_near(b.blocks[0], {200, 333, 200, 334}, 6);
    EXPECT_EQ(b.blocks[0].w % 6, 0);
}

TEST(FindPhoneBlocks, PlainScreensHoldNothing) {
    EXPECT_EQ(find_phone_blocks(white().img, kRegion, {}), PhoneBlocks{});
    EXPECT_EQ(find_phone_blocks(Canvas(600, 1000, {0, 0, 0}).img, kRegion, {}), PhoneBlocks{});  // no bright level
}

TEST(FindPhoneBlocks, GridNeedsFortyEightPixelsEachWay) {
    Canvas c = white();
    c.box({0, 60, 50, 100}, kPhoto);
    EXPECT_FALSE(find_phone_blocks(c.img, {0, 0, 50, 200}, {}).blocks.empty());  // 48 × 190: 8 × 31 cells
    // The region lies wholly on the photo, so the missing row is the reason for the empty result:
    // 49 less one row at top and bottom is 47.
    EXPECT_EQ(find_phone_blocks(c.img, {0, 60, 50, 49}, {}), PhoneBlocks{});      // 47 rows inside
}

TEST(FindPhoneBlocks, SmallSquareIsAMark) {
    // Six shifts put the icon at each position it can have relative to the 6-pixel cells.
    for (int shift = 0; shift < 6; ++shift) {
        Canvas c = white();
        c.box({300 + shift, 500 + shift, 30, 30}, kIcon);
        const PhoneBlocks b = find_phone_blocks(c.img, kRegion, {});
        ASSERT_EQ(b.marks.size(), 1u) << shift;
        EXPECT_TRUE(b.blocks.empty());
        // A 30-pixel icon takes five cells or, when it straddles them, six. A mark is 4 pixels
        // larger than its cells: 5·6 + 4 = 34 or 6·6 + 4 = 40.
        EXPECT_TRUE(b.marks[0].w == 34 || b.marks[0].w == 40) << shift << " " << b.marks[0].w;
        EXPECT_TRUE(b.marks[0].h == 34 || b.marks[0].h == 40) << shift << " " << b.marks[0].h;
    }
}

TEST(FindPhoneBlocks, TextLinesAndTheirPicturesAreLeftOut) {
    Canvas c = white();
    c.box({100, 300, 300, 200}, kPhoto).disc(60, 600, 20, kIcon);
    // Without lines both areas are found, so the empty result below is due to the covering line.
    EXPECT_EQ(find_phone_blocks(c.img, kRegion, {}).blocks.size(), 1u);
    EXPECT_EQ(find_phone_blocks(c.img, kRegion, {}).marks.size(), 1u);
    PhoneLine covering;
    covering.box = {100, 300, 300, 200};
    // Offsets count from the line's box: 100 − 62 = 38 and 300 + 278 = 578. The 44-pixel square
    // thus holds the disc of radius 20 around (60, 600) with 2 pixels to spare.
    covering.disk = DiskBox{-62, 278, 44};  // the avatar's square
    EXPECT_EQ(find_phone_blocks(c.img, kRegion, {covering}), PhoneBlocks{});
}

TEST(FindPhoneBlocks, AreasOneEmptyCellApartJoin) {
    struct Case {
        // A square of 10 × 10 cells is a mark by itself. Across one empty cell the two become a
        // single area of 21 × 10 cells, large enough for a block.
        int gap_cells;
        size_t blocks, marks;
    } cases[] = {{1, 1, 0}, {2, 0, 2}};
    for (const auto& k : cases) {
        Canvas c = white();
        c.box(cells(10, 40, 10, 10), kPhoto).box(cells(20 + k.gap_cells, 40, 10, 10), kPhoto);
        const PhoneBlocks b = find_phone_blocks(c.img, kRegion, {});
        EXPECT_EQ(b.blocks.size(), k.blocks) << k.gap_cells;
        EXPECT_EQ(b.marks.size(), k.marks) << k.gap_cells;
    }
}

TEST(FindPhoneBlocks, ThinBarAcrossTheScreenIsNeither) {
    Canvas c = white();
    // The bar spans the full grid width but is one cell high.
    c.box(cells(0, 60, 95, 1), kPhoto);
    EXPECT_EQ(find_phone_blocks(c.img, kRegion, {}), PhoneBlocks{});
}

TEST(FindPhoneBlocks, ResultsInReadingOrder) {
    Canvas c = white();
    // Drawn in the reverse of the expected order: the upper icon comes last, and of the two in one
    // row the right one comes first.
    c.box({400, 500, 30, 30}, kIcon).box({100, 500, 30, 30}, kIcon).box({250, 200, 30, 30}, kIcon);
    const PhoneBlocks b = find_phone_blocks(c.img, kRegion, {});
    ASSERT_EQ(b.marks.size(), 3u);
    EXPECT_LT(b.marks[0].y, b.marks[1].y);
    EXPECT_LT(b.marks[1].x, b.marks[2].x);
}

TEST(FindPhoneBlocks, RegionsPastThePictureEdges) {
    Canvas c(300, 400, kWhite);
    c.box({200, 300, 100, 100}, kPhoto);
    const PhoneBlocks b = find_phone_blocks(c.img, {150, 250, 600, 600}, {});
    // The photo sits in the corner of the part still inside the picture. Whether it counts as
    // block or mark is left open; it must not be reported twice.
    EXPECT_TRUE(b.blocks.size() + b.marks.size() <= 1);
}

}  // namespace
}  // namespace quorin
