// Cutting, scaling and encoding small pictures; typical colours near a line.
#include <gtest/gtest.h>

#include "core/phone/picture_utils.h"
#include "tests/support/canvas.h"

namespace quorin {
namespace {

using test::Canvas;

// Checks crop_scale_rgba by decoding the PNG it returns and looking at size and pixels, then
// median_rgb and sample_box_rows on small hand-made colours. A missing or undecodable PNG becomes
// an empty image here, so a size check fails plainly on it. The sampling tests cover the search
// for light grey along a line, the fallback to a fixed column, and rows and columns beyond the
// picture.
RgbaImage decoded(const std::optional<std::string>& png) {
    if (!png) return {};
    auto img = decode_png(*png);
    return img ? std::move(*img) : RgbaImage{};
}

TEST(CropScaleRgba, BoxesMovedInsideAndScaled) {
    Canvas c(300, 200, {10, 20, 30});
    c.box({0, 50, 40, 20}, {200, 100, 50});
    struct Case {
        const char* what;
        int32_t ox, oy;
        // The box is relative to (ox, oy). In the first case 100 − 120 = −20 is moved to column 0
        // and the width stays 40, so 40 × 20 scales to 80 × 40. On the right the box is cut
        // instead: columns 280 … 299 leave 20 × 20.
        OffsetBox box;
        uint32_t height;
        int w, h;  // 0: none
    } cases[] = {
        {"left of the picture: moved in, not shortened", 100, 50, {-120, 0, 40, 20}, 40, 80, 40},
        {"plain crop", 0, 0, {10, 10, 100, 50}, 40, 80, 40},
        {"cut at the right edge", 0, 0, {280, 0, 100, 20}, 20, 20, 20},
        {"three pixels wide", 0, 0, {0, 0, 3, 40}, 40, 0, 0},
        {"under four rows once cut", 0, 0, {0, 197, 40, 20}, 40, 0, 0},
        {"beyond the picture", 400, 0, {0, 0, 40, 40}, 40, 0, 0},
    };
    for (const auto& k : cases) {
        const auto png = crop_scale_rgba(c.img, k.ox, k.oy, k.box, k.height);
        ASSERT_EQ(png.has_value(), k.w > 0) << k.what;
        if (!png) continue;
        const RgbaImage img = decoded(png);
        EXPECT_EQ(img.width(), k.w) << k.what;
        EXPECT_EQ(img.height(), k.h) << k.what;
    }
    // Moved in, the crop is exactly the orange patch at (0, 50). Pixel (40, 20) of the doubled
    // picture comes from the patch's middle.
    const RgbaImage moved = decoded(crop_scale_rgba(c.img, 100, 50, {-120, 0, 40, 20}, 40));
    EXPECT_EQ(moved.at(40, 20), (Rgba{200, 100, 50, 255}));
}

TEST(CropScaleRgba, AlphaBecomesOpaque) {
    // The pixels are fully transparent but have a colour. The crop must keep the 90s and replace
    // the alpha.
    RgbaImage see_through(20, 20, {90, 90, 90, 0});
    const RgbaImage img = decoded(crop_scale_rgba(see_through, 0, 0, {0, 0, 20, 20}, 10));
    ASSERT_EQ(img.width(), 10);
    EXPECT_EQ(img.at(5, 5), (Rgba{90, 90, 90, 255}));
}

TEST(MedianRgb, UpperMiddleValuePerChannel) {
    std::vector<Rgb> none;
    // An empty list gives black, so callers need no check of their own.
    EXPECT_EQ(median_rgb(none), (Rgb{0, 0, 0}));
    std::vector<Rgb> one{{7, 8, 9}};
    EXPECT_EQ(median_rgb(one), (Rgb{7, 8, 9}));
    // Of two sorted values the one at index 2 / 2 = 1 is taken, the larger, and not their average.
    std::vector<Rgb> two{{10, 0, 0}, {20, 0, 0}};
    EXPECT_EQ(median_rgb(two), (Rgb{20, 0, 0}));
    // Each channel is sorted by itself: red 10, 30, 50 gives 30, green 20, 40, 60 gives 40, blue
    // 30, 50, 70 gives 50.
    std::vector<Rgb> three{{10, 60, 30}, {50, 20, 70}, {30, 40, 50}};
    EXPECT_EQ(median_rgb(three), (Rgb{30, 40, 50}));
}

TEST(SampleBoxRows, LightGreyJustInsideTheLine) {
    // Rows of a dark text start, then the light screen from column 20 on.
    Canvas c(200, 100, {30, 30, 30});
    // Columns 10 … 19 of the line are dark and have to be passed over before the first light pixel
    // is found.
    c.box({20, 0, 180, 100}, {210, 212, 214});
    EXPECT_EQ(sample_box_rows(c.img, {10, 10, 120, 20}, 10, 30), (Rgb{210, 212, 214}));
}

TEST(SampleBoxRows, FallsBackToSixColumnsIn) {
    Canvas c(200, 100, {30, 30, 30});
    c.box({16, 10, 1, 20}, {100, 0, 0});  // column 16 = line.x + 6
    EXPECT_EQ(sample_box_rows(c.img, {10, 10, 120, 20}, 10, 30), (Rgb{100, 0, 0}));
    // A light pixel whose neighbour six columns on is not light gives no colour.
    Canvas edge(200, 100, {30, 30, 30});
    // Columns 12 and 13 are light but 18 and 19 are dark, so neither counts and the dark column 16
    // is read instead.
    edge.box({12, 0, 2, 100}, {200, 200, 200});
    EXPECT_EQ(sample_box_rows(edge.img, {10, 10, 120, 20}, 10, 30), (Rgb{30, 30, 30}));
}

TEST(SampleBoxRows, OneRowAtLeastAndClampedToThePicture) {
    Canvas c(50, 40, {30, 30, 30});
    c.box({0, 39, 50, 1}, {150, 150, 150});
    // The first and last row are the same here, and that row is still read.
    EXPECT_EQ(sample_box_rows(c.img, {0, 39, 48, 10}, 39, 39), (Rgb{150, 150, 150}));
    EXPECT_EQ(sample_box_rows(c.img, {0, 200, 48, 10}, 0, 300), (Rgb{150, 150, 150}));   // rows past the bottom read the last
    EXPECT_EQ(sample_box_rows(c.img, {400, 0, 48, 10}, 0, 10), (Rgb{30, 30, 30}));       // columns past the right edge
}

}  // namespace
}  // namespace quorin
