/*
 * Checks the picture conversion in three steps: where a picture is placed in the frame, what one
 * colour becomes, and whole frames from Nv12Converter. Whole frames are compared byte for byte
 * with the slow reference, for the SIMD and the scalar kernel alike. A converter returns a span
 * that the tests read before converting again, and several tests reuse one converter on purpose,
 * so that pixels left from an earlier picture would show.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "app/vcam/nv12.h"
#include "tests/vcam/nv12_reference.h"

namespace quorin {
namespace {

using test::busy_picture;
using test::reference_nv12;
using test::reference_sample;

// Bytes in the luma plane of a 1920 × 1080 frame; the chroma bytes start at this index.
constexpr size_t kLuma = 1920 * 1080;

std::vector<uint8_t> solid(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> px(size_t{w} * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = 255;
    return px;
}

TEST(Nv12Placement, KeepsTheAspectRatioCentredOnEvenPixels) {
    struct Case {
        uint32_t w, h;
        double scale;
        uint32_t W, H, x0, y0;
    };
    // The scale is the smaller of the two side ratios. For 1920 × 1200 that is min(1, 0.9) = 0.9,
    // so the width becomes 1728 and the bars are (1920 - 1728) / 2 = 96 wide. For 1921 × 1080 the
    // height comes to 1079.4 and rounds to 1079.
    const Case cases[] = {
        {1920, 1080, 1.0, 1920, 1080, 0, 0},     // fills the frame
        {1280, 720, 1.5, 1920, 1080, 0, 0},      // upscaled
        {3840, 2160, 0.5, 1920, 1080, 0, 0},     // downscaled
        {1920, 1200, 0.9, 1728, 1080, 96, 0},    // bars left and right
        {1080, 1080, 1.0, 1080, 1080, 420, 0},
        {1, 1, 1080.0, 1080, 1080, 420, 0},      // one pixel fills a square
        {1921, 1080, 1920.0 / 1921, 1920, 1079, 0, 0},  // odd height: the last two luma rows stay black
        {3000, 100, 0.64, 1920, 64, 0, 508},     // bars above and below
        {7, 1080, 1.0, 7, 1080, 956, 0},         // odd width rounds down to even
    };
    for (const Case& c : cases) {
        auto p = nv12_placement(c.w, c.h, 1920, 1080);
        ASSERT_TRUE(p) << c.w << "x" << c.h;
        EXPECT_DOUBLE_EQ(p->scale, c.scale) << c.w << "x" << c.h;
        // The scale is taken from the result itself, because exact equality of doubles is too
        // strict here; the line above has compared it with a tolerance. This line then checks the
        // four whole numbers.
        EXPECT_EQ((Nv12Placement{p->scale, c.W, c.H, c.x0, c.y0}), *p) << c.w << "x" << c.h;
    }
    // A picture without width or height has no placement, so the result is empty instead of a
    // scale divided by zero.
    EXPECT_FALSE(nv12_placement(0, 1080, 1920, 1080));
    EXPECT_FALSE(nv12_placement(1920, 0, 1920, 1080));
}

TEST(Nv12Sample, ColoursAsTheFrameStoresThem) {
    struct Case {
        uint8_t r, g, b;
        Nv12Sample want;
    };
    // Worked out by hand from the BT.709 limited-range sums.
    const Case cases[] = {
        {255, 255, 255, {235, 128, 128}}, {0, 0, 0, {16, 128, 128}},  {255, 0, 0, {63, 102, 240}},
        {0, 255, 0, {173, 42, 26}},       {0, 0, 255, {32, 240, 118}}, {128, 128, 128, {126, 128, 128}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nv12_sample(c.r, c.g, c.b), c.want) << int(c.r) << "," << int(c.g) << "," << int(c.b);
}

TEST(Nv12Converter, EveryColourMatchesTheReferenceInBothKernels) {
    // 1024 × 1024 pictures doubled to 2048 × 2048: every source pixel is a chroma sample
    // once and a luma sample four times; sixteen pictures hold all 2^24 colours.
    for (Nv12Kernel kernel : {Nv12Kernel::simd, Nv12Kernel::scalar}) {
        Nv12Converter conv(2048, 2048, kernel);
        std::vector<uint8_t> px(1024 * 1024 * 4);
        for (uint32_t part = 0; part < 16; ++part) {
            for (uint32_t i = 0; i < 1024 * 1024; ++i) {
                // The part gives the top 4 bits and i the lower 20, so no colour comes twice: part
                // 15 with i = 1'048'575 is 0xFFFFFF, which is white.
                const uint32_t colour = part << 20 | i;
                px[4 * i] = uint8_t(colour >> 16), px[4 * i + 1] = uint8_t(colour >> 8), px[4 * i + 2] = uint8_t(colour);
                px[4 * i + 3] = 255;
            }
            std::span<const uint8_t> got = conv.convert(px, 1024, 1024);
            for (uint32_t i = 0; i < 1024 * 1024; ++i) {
                const uint32_t x = i % 1024, y = i / 1024;
                const Nv12Sample want = reference_sample(px[4 * i], px[4 * i + 1], px[4 * i + 2]);
                // At twice the size, source pixel (x, y) owns chroma pair x in chroma row y. A
                // chroma row is 2048 bytes long, with U and V side by side.
                const uint8_t* uv = &got[2048 * 2048 + size_t{y} * 2048 + 2 * x];
                // The luma is read at (2x + 1, 2y + 1), the lower right of the four samples that
                // show this pixel.
                const Nv12Sample seen{got[size_t{2 * y + 1} * 2048 + 2 * x + 1], uv[0], uv[1]};
                if (seen != want || nv12_sample(px[4 * i], px[4 * i + 1], px[4 * i + 2]) != want) {
                    ADD_FAILURE() << "kernel " << int(kernel) << " colour " << int(px[4 * i]) << "," << int(px[4 * i + 1])
                                  << "," << int(px[4 * i + 2]) << ": " << int(seen.y) << "/" << int(seen.u) << "/"
                                  << int(seen.v) << " want " << int(want.y) << "/" << int(want.u) << "/" << int(want.v);
                    // Stops at the first wrong colour; one slip in a sum could otherwise print
                    // millions of failures.
                    return;
                }
            }
        }
    }
}

TEST(Nv12Converter, FramesMatchTheReference) {
    struct Case {
        uint32_t w, h;
    };
    // Scaled both ways, bars on either side, odd sizes, sizes that are not a multiple of the SIMD width.
    const Case cases[] = {{1920, 1080}, {1280, 720}, {3840, 2160}, {1920, 1200}, {1080, 1080}, {1, 1},
                          {641, 479},   {3000, 100}, {7, 1080},    {1921, 1080}, {2, 3}};
    for (Nv12Kernel kernel : {Nv12Kernel::simd, Nv12Kernel::scalar}) {
        // One converter takes the sizes in turn, so anything it keeps for one size must be renewed
        // for the next.
        Nv12Converter conv(1920, 1080, kernel);
        for (const Case& c : cases) {
            const std::vector<uint8_t> px = busy_picture(c.w, c.h, c.w);
            std::span<const uint8_t> got = conv.convert(px, c.w, c.h);
            const std::vector<uint8_t> want = reference_nv12(px, c.w, c.h);
            // Must stop the test on a difference: the comparisons below walk both buffers by the
            // length of the first.
            ASSERT_EQ(got.size(), want.size());
            EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin()))
                << c.w << "x" << c.h << " kernel " << int(kernel) << ": first difference at byte "
                << std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin();
        }
    }
}

TEST(Nv12Converter, PicturesWithoutTheirPixelsGiveBlack) {
    Nv12Converter conv(1920, 1080);
    const std::vector<uint8_t> white = solid(1920, 1080, 255, 255, 255);
    // A white frame goes through first, so that the black expected below can't simply be what a
    // fresh buffer holds.
    ASSERT_EQ(conv.convert(white, 1920, 1080)[0], 235);
    struct Case {
        const char* name;
        size_t bytes;
        uint32_t w, h;
    };
    // A 1920 × 1080 picture needs 1920 · 1080 · 4 = 8'294'400 bytes; one byte fewer already counts
    // as having no picture. In the first two cases the bytes are there but a side is zero.
    const Case cases[] = {{"no width", white.size(), 0, 1080},
                          {"no height", white.size(), 1920, 0},
                          {"one byte short", white.size() - 1, 1920, 1080},
                          {"no pixels", 0, 1920, 1080}};
    for (const Case& c : cases) {
        std::span<const uint8_t> got = conv.convert(std::span(white.data(), c.bytes), c.w, c.h);
        EXPECT_TRUE(std::all_of(got.begin(), got.begin() + kLuma, [](uint8_t v) { return v == 16; })) << c.name;
        // Black needs neutral chroma of 128 as well; zeros in this plane would show as a strong
        // colour.
        EXPECT_TRUE(std::all_of(got.begin() + kLuma, got.end(), [](uint8_t v) { return v == 128; })) << c.name;
    }
}

TEST(Nv12Converter, ExtraBytesAfterThePictureAreIgnored) {
    // Frames may carry more bytes than their size needs.
    Nv12Converter conv(1920, 1080);
    std::vector<uint8_t> px = busy_picture(640, 360);
    const std::vector<uint8_t> want = reference_nv12(px, 640, 360);
    // The extra bytes are 255, unlike black, so they would show if they were taken for pixels.
    px.resize(px.size() + 4096, 255);
    std::span<const uint8_t> got = conv.convert(px, 640, 360);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin()));
}

TEST(Nv12Converter, ASmallerPictureAfterALargerOneLeavesNoTrace) {
    Nv12Converter conv(1920, 1080);
    const std::vector<uint8_t> white = solid(1920, 1080, 255, 255, 255);
    (void)conv.convert(white, 1920, 1080);
    // This picture covers columns 420 to 1499, so the side bars must turn from white back to
    // black.
    const std::vector<uint8_t> px = busy_picture(1080, 1080);
    std::span<const uint8_t> got = conv.convert(px, 1080, 1080);
    const std::vector<uint8_t> want = reference_nv12(px, 1080, 1080);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin()));
}

}  // namespace
}  // namespace quorin
