/*
 * Checks the search for the moving part of a window across several frames, and its two building
 * blocks. luma_cell_grid averages brightness over 8-pixel cells, and trim_dark_borders cuts black
 * edges off a rectangle. The frames are plain grey with painted rectangles, so the expected
 * numbers can be worked out by hand.
 */
#include <gtest/gtest.h>

#include "app/picture_find/picture_find.h"
#include "tests/support/frames.h"

namespace quorin {
namespace {

using test::grey_frame;

void paint(Frame& f, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, uint8_t grey) {
    for (uint32_t y = y0; y < y0 + h && y < f.height; ++y)
        for (uint32_t x = x0; x < x0 + w && x < f.width; ++x) {
            // Four bytes a pixel, row after row; the cast makes the product 64 bits wide on the
            // usual platforms. The loops stop at the right and bottom edges, so a rectangle may
            // reach past the frame, and the alpha byte is left alone.
            uint8_t* p = &f.pixels[(static_cast<size_t>(y) * f.width + x) * 4];
            p[0] = p[1] = p[2] = grey;
        }
}

TEST(PictureFinder, NothingToFind) {
    Frame a = grey_frame(200, 120, 90);
    Frame b = a;
    paint(b, 0, 0, 200, 120, 94);  // a change of exactly 4 is no change
    Frame tall = grey_frame(200, 63, 90);
    Frame tall2 = grey_frame(200, 63, 200);
    Frame other = grey_frame(201, 120, 200);
    struct Case {
        const char* name;
        std::vector<Frame> frames;
    } cases[] = {
        {"identical", {a, a, a}},
        {"one frame", {a}},
        {"luma 4 apart", {a, b}},
        {"63 pixels high", {tall, tall2}},
        {"different sizes", {a, other}},
    };
    for (const Case& c : cases) EXPECT_FALSE(find_moving_picture(c.frames)) << c.name;
}

TEST(PictureFinder, SingleCellIsBelowTheShare) {
    Frame a = grey_frame(64, 64, 90), b = a;
    // One cell of the 8 x 8 = 64 in this frame changes, about 1.6 percent.
    paint(b, 24, 24, 8, 8, 200);
    EXPECT_FALSE(find_moving_picture(std::vector<Frame>{a, b}));
}

TEST(PictureFinder, MovingPictureBetweenBlackBars) {
    // 320x160 window: black bars 40 px left and right, the picture between them moves.
    Frame a = grey_frame(320, 160, 0), b = a, c = a;
    paint(a, 40, 0, 240, 160, 60);
    paint(b, 40, 0, 240, 160, 120);
    paint(c, 40, 0, 240, 160, 180);
    std::optional<Crop> r = find_moving_picture(std::vector<Frame>{a, b, c});
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->x, 40.0 / 320);
    EXPECT_DOUBLE_EQ(r->w, 240.0 / 320);
    EXPECT_DOUBLE_EQ(r->y, 0.0);
    EXPECT_DOUBLE_EQ(r->h, 1.0);
}

TEST(PictureFinder, EqualRegionsTheFirstInRowOrderWins) {
    // Both squares cover whole 8-pixel cells and are equally large, so size cannot decide. The
    // first one starts in cell row 2 and the other in row 20.
    Frame a = grey_frame(256, 256, 90), b = a;
    paint(b, 160, 16, 80, 80, 200);  // upper right
    paint(b, 16, 160, 80, 80, 200);  // lower left, same size
    std::optional<Crop> r = find_moving_picture(std::vector<Frame>{a, b});
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->x, 160.0 / 256);
    EXPECT_DOUBLE_EQ(r->y, 16.0 / 256);
}

TEST(PictureFinder, CellGridSamplesAndSkipsTheRightStrip) {
    Frame f = grey_frame(100, 16, 0);
    paint(f, 96, 0, 4, 16, 255);  // pixels 96..99 belong to no cell
    paint(f, 0, 0, 1, 1, 160);    // one sample of cell 0 (offset 0,0)
    paint(f, 1, 1, 1, 1, 255);    // not a sample (odd offsets)
    // 100 / 8 gives 12 columns, so two rows make 24 cells. A cell takes every second pixel both
    // ways, 16 samples in all, so a single sample of 160 gives 160 / 16 = 10. Cell 11 ends at
    // pixel 95 and stays 0.
    std::vector<double> g = luma_cell_grid(f, 100 / 8, 2);
    ASSERT_EQ(g.size(), 24u);
    EXPECT_NEAR(g[0], 160.0 / 16, 1e-9);
    EXPECT_EQ(g[11], 0.0);
}

TEST(PictureFinder, TrimDarkBorders) {
    Frame f = grey_frame(200, 100, 0);
    paint(f, 50, 20, 100, 60, 128);
    struct Case {
        const char* name;
        FinderRect in, out;
    } cases[] = {
        {"trims to the bright box", {0, 0, 200, 100}, {50, 20, 100, 60}},
        {"clamped to the frame first", {40, 10, 500, 500}, {50, 20, 100, 60}},
        {"all dark keeps the 16 right/bottom", {0, 0, 40, 19}, {24, 3, 16, 16}},
        {"16 or less is left alone", {0, 0, 16, 16}, {0, 0, 16, 16}},
    };
    // The second case is first clamped to 160 x 90 at (40, 10) and then trimmed. In the dark 40 x
    // 19 rectangle the left and top edges move in until 16 pixels remain: x = 40 - 16 = 24 and y =
    // 19 - 16 = 3.
    for (const Case& c : cases) EXPECT_EQ(trim_dark_borders(f, c.in), c.out) << c.name;

    Frame logo = grey_frame(200, 100, 0);
    paint(logo, 60, 0, 100, 100, 128);
    paint(logo, 10, 40, 4, 4, 255);  // a bright logo in the left bar stops the trim at its column
    EXPECT_EQ(trim_dark_borders(logo, {0, 0, 200, 100}).x, 10u);
}

}  // namespace
}  // namespace quorin
