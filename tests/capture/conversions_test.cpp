/*
 * Checks the pixel conversions: cropping by fractions, shrinking to a largest width, and changing
 * between BGRA, RGBA and YUY2. Many inputs are made so that a byte's value tells its position, and
 * a pixel taken from the wrong place then gives a wrong number. Widths are chosen to cover whole
 * groups of four as well as a remainder, and padding filled with 0xEE reveals reads beyond a row's
 * pixels. Buffers too short for their stated size must give no picture. One test changes the
 * process-wide largest width; the other shrinking tests pass the width in.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/frames/conversions.h"

namespace quorin {
namespace {

TEST(CropRect, FromFractions) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        uint32_t w, h;
        // Fractions of the picture in the order x, y, width, height; the expected rectangle uses
        // the same order in pixels.
        Crop crop;
        PixelRect want;
    };
    // The expected rectangles lie inside the picture and are at least 1 x 1. In the first row, x =
    // 0.995 * 100 = 99.5 may not go past column 99, which leaves a width of 1 instead of 20; y is
    // 25, so the height of 45 is cut to 25. In the rounding row, 0.5 * 3 = 1.5 becomes 2.
    const Case cases[] = {
        {"last column only", 100, 50, {0.995, 0.5, 0.2, 0.9}, {99, 25, 1, 25}},
        {"tiny width becomes 1", 100, 50, {0.2, 0.0, 0.001, 1.0}, {20, 0, 1, 50}},
        {"negative x counts as 0", 100, 50, {-0.3, 0.1, 0.5, 0.5}, {0, 5, 50, 25}},
        {"half rounds away from zero", 3, 3, {0.5, 0.5, 1.0, 1.0}, {2, 2, 1, 1}},
        {"whole picture", 1920, 1080, {0.0, 0.0, 1.0, 1.0}, {0, 0, 1920, 1080}},
        {"beyond the picture", 10, 10, {3.0, 3.0, 5.0, 5.0}, {9, 9, 1, 1}},
        {"huge values are limited", 10, 10, {0.0, 0.0, 1e300, 1e300}, {0, 0, 10, 10}},
        {"not a number counts as 0", 10, 10, {nan, nan, nan, nan}, {0, 0, 1, 1}},
        {"1x1 picture", 1, 1, {0.7, 0.7, 0.7, 0.7}, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(crop_rect_from_fractions(c.w, c.h, c.crop), c.want) << c.name;
}

TEST(CropFramePixels, CutsRowsAndRefusesShortPictures) {
    std::vector<uint8_t> px(4 * 3 * 4);
    // Each of the 48 bytes holds its own index, so the cut shows where its bytes came from.
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i);
    // On 4 x 3 pixels this is x = 1, y = 1, width 2 and height 2.
    auto cut = crop_frame_pixels(px, 4, 3, {0.25, 1.0 / 3, 0.5, 2.0 / 3});
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->width, 2u);
    EXPECT_EQ(cut->height, 2u);
    std::vector<uint8_t> want;
    // A cut row is 8 bytes starting at pixel 1: bytes 20 to 27 of row 1, then 36 to 43 of row 2.
    for (int row = 1; row <= 2; ++row)
        for (int b = 0; b < 8; ++b) want.push_back(static_cast<uint8_t>((row * 4 + 1) * 4 + b));
    EXPECT_EQ(cut->pixels, want);

    EXPECT_FALSE(crop_frame_pixels(px, 0, 3, {0, 0, 1, 1}));
    EXPECT_FALSE(crop_frame_pixels(px, 4, 0, {0, 0, 1, 1}));
    // One byte less than 4 * 3 * 4 is enough to be refused.
    EXPECT_FALSE(crop_frame_pixels(std::span(px).first(px.size() - 1), 4, 3, {0, 0, 1, 1}));
}

// A picture whose pixel (x, y) holds (x, y, x + y, 77) in R, G, B, A (bytes wrap).
std::vector<uint8_t> coordinate_picture(uint32_t w, uint32_t h, size_t stride, bool bgra) {
    // Bytes between the end of a row's pixels and the stride keep 0xEE, so padding that gets into
    // a result stands out.
    std::vector<uint8_t> px(stride * h, 0xEE);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &px[y * stride + x * 4];
            uint8_t r = static_cast<uint8_t>(x), g = static_cast<uint8_t>(y), b = static_cast<uint8_t>(x + y);
            p[0] = bgra ? b : r;
            p[1] = g;
            p[2] = bgra ? r : b;
            // An alpha other than 255 lets tests see that the output's alpha is set and not
            // copied.
            p[3] = 77;
        }
    return px;
}

TEST(Downscale, SizesByLargestWidth) {
    struct Case {
        uint32_t w, h, max_width, out_w, out_h;
    };
    // The sizes follow from the smallest whole factor that brings the width down to the limit,
    // with divisions rounded down. 1921 needs factor 2 and gives 960 x 540, not 1920. 3840 x 1
    // also needs factor 2, so its height becomes 1 / 2 = 0 and no pixels are left.
    const Case cases[] = {
        {3840, 2160, 1920, 1920, 1080}, {3840, 2160, 3840, 3840, 2160}, {1921, 1080, 1920, 960, 540},
        {1920, 1080, 1920, 1920, 1080}, {5760, 3240, 1920, 1920, 1080}, {640, 480, 1920, 640, 480},
        {3840, 1, 1920, 1920, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> px(static_cast<size_t>(c.w) * c.h * 4, 9);
        PreviewPicture p = downscale_to_max_width(px, c.w, c.h, c.w * 4, false, c.max_width);
        EXPECT_EQ(p.width, c.out_w) << c.w << " at " << c.max_width;
        EXPECT_EQ(p.height, c.out_h) << c.w << " at " << c.max_width;
        EXPECT_EQ(p.pixels.size(), static_cast<size_t>(p.width) * p.height * 4);
    }
}

TEST(Downscale, FullSizeCopyPacksRowsSwapsBgraAndForcesAlpha) {
    const uint32_t w = 5, h = 3;
    for (bool bgra : {false, true}) {
        // The stride is 32 bytes for 20 bytes of pixels, so the 12 bytes of padding must vanish
        // from the packed output.
        auto px = coordinate_picture(w, h, w * 4 + 12, bgra);
        PreviewPicture p = downscale_to_max_width(px, w, h, w * 4 + 12, bgra, 1920);
        ASSERT_EQ(p.width, w);
        ASSERT_EQ(p.pixels.size(), w * h * 4);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t* o = &p.pixels[(y * w + x) * 4];
                // The expected R, G, B are the same for both input orders, so a missing or
                // needless swap of R and B fails in one of the two runs.
                EXPECT_EQ(o[0], x);
                EXPECT_EQ(o[1], y);
                EXPECT_EQ(o[2], x + y);
                EXPECT_EQ(o[3], 255);
            }
    }
}

TEST(Downscale, FactorThreeAveragesFourSamplesOfBgra) {
    const uint32_t w = 5760, h = 3240;
    auto px = coordinate_picture(w, h, w * 4, true);
    // 5760 / 1920 gives factor 3. The second sample in each direction is 3 / 2 = 1 pixel further
    // on, so the expected values use four of the nine pixels in a block.
    PreviewPicture p = downscale_to_max_width(px, w, h, w * 4, true, 1920);
    ASSERT_EQ(p.width, 1920u);
    ASSERT_EQ(p.height, 1080u);
    // (0,0), (1,0), (0,1), (1,1): R = (0+1+0+1)/4 = 0, G = (0+0+1+1)/4 = 0, B = (0+1+1+2)/4 = 1.
    EXPECT_EQ(p.pixels[0], 0);
    EXPECT_EQ(p.pixels[1], 0);
    EXPECT_EQ(p.pixels[2], 1);
    EXPECT_EQ(p.pixels[3], 255);
    // Output (i=2, j=3) samples rows 6, 7 and columns 9, 10: R = (9+10+9+10)>>2 = 9, G = (6+6+7+7)>>2 = 6,
    // B = (15+16+16+17)>>2 = 16.
    const uint8_t* o = &p.pixels[(2 * 1920 + 3) * 4];
    EXPECT_EQ(o[0], 9);
    EXPECT_EQ(o[1], 6);
    EXPECT_EQ(o[2], 16);
}

TEST(Downscale, HalvingAveragesEachTwoByTwoBlock) {
    // Widths on both sides of four output pixels at a time.
    for (uint32_t w : {2u, 8u, 10u, 18u}) {
        for (bool bgra : {false, true}) {
            const uint32_t h = 6, stride = w * 4 + 8;
            auto px = coordinate_picture(w, h, stride, bgra);
            PreviewPicture p = downscale_to_max_width(px, w, h, stride, bgra, w / 2);
            ASSERT_EQ(p.width, w / 2);
            ASSERT_EQ(p.height, 3u);
            for (uint32_t i = 0; i < p.height; ++i)
                for (uint32_t j = 0; j < p.width; ++j) {
                    const uint8_t* o = &p.pixels[(i * p.width + j) * 4];
                    // The four red samples are 2j, 2j + 1, 2j and 2j + 1, with the sum 8j + 2;
                    // dividing by 4 gives 2j + 0.5, which must round down. An average that rounds
                    // up would give 2j + 1.
                    EXPECT_EQ(o[0], 2 * j) << w << " " << bgra;
                    EXPECT_EQ(o[1], 2 * i) << w << " " << bgra;
                    // Blue has no fraction: the offsets 0, 1, 1 and 2 add up to 4, which is
                    // exactly 1 after the division.
                    EXPECT_EQ(o[2], 2 * i + 2 * j + 1) << w << " " << bgra;
                    EXPECT_EQ(o[3], 255);
                }
        }
    }
}

TEST(Downscale, SamplesStayInsideTheLastRowAndColumn) {
    // 5 x 5 with factor 5 (largest width 1): samples at 0 and min(0 + 2, 4).
    auto px = coordinate_picture(5, 5, 20, false);
    PreviewPicture p = downscale_to_max_width(px, 5, 5, 20, false, 1);
    ASSERT_EQ(p.width, 1u);
    ASSERT_EQ(p.height, 1u);
    EXPECT_EQ(p.pixels[0], (0 + 2 + 0 + 2) >> 2);
    EXPECT_EQ(p.pixels[1], (0 + 0 + 2 + 2) >> 2);
    EXPECT_EQ(p.pixels[2], (0 + 2 + 2 + 4) >> 2);
}

TEST(Downscale, ShortInputGivesAnEmptyPicture) {
    // One byte short of ten rows of 40 bytes. The result must be empty, not a picture with its
    // last row missing.
    std::vector<uint8_t> px(10 * 10 * 4 - 1);
    PreviewPicture p = downscale_to_max_width(px, 10, 10, 40, false, 1920);
    EXPECT_EQ(p.width, 0u);
    EXPECT_TRUE(p.pixels.empty());
}

TEST(Downscale, UsesTheProcessWideLargestWidth) {
    std::vector<uint8_t> px(3840 * 2 * 4);
    // This setting is shared by the whole process and outlasts the test. The last call leaves it
    // at 1920 for whatever runs afterwards.
    set_largest_width(3840);
    EXPECT_EQ(downscale_to_max_width(px, 3840, 2, 3840 * 4, false).width, 3840u);
    set_largest_width(1920);
    EXPECT_EQ(downscale_to_max_width(px, 3840, 2, 3840 * 4, false).width, 1920u);
}

TEST(BgraToYuy2, KnownPairs) {
    struct Case {
        std::array<uint8_t, 8> bgra;  // B,G,R,X twice
        // The bytes are luma of the first pixel, U, luma of the second pixel, V. Both pixels share
        // the one U and V.
        std::array<uint8_t, 4> yuy2;
    };
    // Black and white map to luma 16 and 235, not 0 and 255. The fourth byte of a pixel is
    // ignored, as the 9s in the white row show. In the blue and red row each pixel keeps its own
    // luma, 32 and 63, while the chroma mixes the two.
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, {16, 128, 16, 128}},
        {{255, 255, 255, 9, 255, 255, 255, 9}, {235, 128, 235, 128}},
        {{255, 0, 0, 0, 0, 0, 255, 0}, {32, 171, 63, 179}},  // blue, then red
        {{10, 200, 30, 0, 40, 50, 250, 0}, {145, 83, 95, 139}},
    };
    for (const Case& c : cases) {
        // 1 pair, then 9 pairs in rows of 6 pixels: whole groups of four and the rest.
        for (uint32_t w : {2u, 6u}) {
            const uint32_t h = w == 2 ? 1 : 3;
            std::vector<uint8_t> in;
            for (uint32_t i = 0; i < w * h / 2; ++i) in.insert(in.end(), c.bgra.begin(), c.bgra.end());
            auto out = bgra_to_yuy2(in, w, h);
            ASSERT_EQ(out.size(), w * h * 2u);
            for (size_t i = 0; i < out.size(); i += 4)
                EXPECT_EQ(std::vector<uint8_t>(out.begin() + i, out.begin() + i + 4),
                          std::vector<uint8_t>(c.yuy2.begin(), c.yuy2.end()))
                    << "pair " << i / 4 << " of " << w << "x" << h;
        }
    }
}

TEST(BgraToYuy2, PairsKeepTheirPlaces) {
    // Nine different pairs in one row; each must come out in its own place.
    std::vector<uint8_t> in;
    // The greys go from 0 to 170 in steps of 10, so the 18 values differ and none wraps.
    for (int k = 0; k < 9; ++k)
        for (int n = 0; n < 2; ++n) {
            const uint8_t v = static_cast<uint8_t>(20 * k + 10 * n);
            in.insert(in.end(), {v, v, v, 0});  // grey
        }
    auto out = bgra_to_yuy2(in, 18, 1);
    ASSERT_EQ(out.size(), 36u);
    for (int k = 0; k < 9; ++k) {
        for (int n = 0; n < 2; ++n) {
            const int v = 20 * k + 10 * n;
            // 16896 is 16 * 1024 plus 512, the black level and a half for rounding; 879 / 1024
            // scales 0..255 to a span of 219. For v = 10 this is (8790 + 16896) >> 10 = 25.
            EXPECT_EQ(out[k * 4 + n * 2], (879 * v + 16896) >> 10) << "pair " << k;
        }
        // Grey has no colour, so both chroma bytes sit at the midpoint.
        EXPECT_EQ(out[k * 4 + 1], 128) << "pair " << k;
        EXPECT_EQ(out[k * 4 + 3], 128) << "pair " << k;
    }
}

TEST(BgraToYuy2, OddWidthIsCutToEvenAndShortInputGivesNothing) {
    std::vector<uint8_t> px(2 * 2 * 4, 0);  // rows of the cut width: 2 pixels each
    // Width 3 counts as 2, so these 16 bytes are enough and the output has 8. Below, 15 bytes fall
    // one short of the same need.
    EXPECT_EQ(bgra_to_yuy2(px, 3, 2).size(), 2u * 2 * 2);
    EXPECT_TRUE(bgra_to_yuy2(std::span(px).first(15), 2, 2).empty());
}

TEST(Yuy2ToRgba, KnownPairs) {
    struct Case {
        std::array<uint8_t, 4> yuy2;
        YuvColor color;
        std::array<uint8_t, 6> rgb;  // both pixels, R,G,B
    };
    // With both flags false, luma 16 and 235 stretch to 0 and 255. With the second flag set, 128
    // stays 128, as luma already uses the full range. Strong chroma pushes some channels past the
    // ends, where they must stop at 0 or 255 and not wrap.
    const Case cases[] = {
        {{16, 128, 235, 128}, {false, false}, {0, 0, 0, 255, 255, 255}},
        {{81, 90, 145, 240}, {false, false}, {254, 0, 0, 255, 74, 73}},
        {{128, 128, 128, 128}, {false, true}, {128, 128, 128, 128, 128, 128}},
        {{200, 30, 50, 220}, {true, true}, {255, 175, 18, 195, 25, 0}},
        {{100, 200, 180, 60}, {true, false}, {0, 119, 250, 69, 212, 255}},
        {{255, 255, 0, 0}, {false, true}, {76, 255, 255, 0, 48, 225}},
    };
    for (const Case& c : cases) {
        // 1 pair, then 9 pairs in rows of 6 pixels: whole groups of four and the rest.
        for (uint32_t w : {2u, 6u}) {
            const uint32_t h = w == 2 ? 1 : 3;
            std::vector<uint8_t> in;
            for (uint32_t i = 0; i < w * h / 2; ++i) in.insert(in.end(), c.yuy2.begin(), c.yuy2.end());
            auto out = yuy2_to_rgba(in, w, h, c.color);
            ASSERT_EQ(out.size(), w * h * 4u);
            for (size_t i = 0; i < out.size(); i += 8) {
                // Indexes 3 and 7 are the alpha bytes, left out here and checked on their own
                // below.
                std::array<uint8_t, 6> rgb = {out[i], out[i + 1], out[i + 2], out[i + 4], out[i + 5], out[i + 6]};
                EXPECT_EQ(rgb, c.rgb) << int(c.yuy2[0]) << "," << int(c.yuy2[1]) << "," << int(c.yuy2[2]) << ","
                                      << int(c.yuy2[3]) << " pair " << i / 8 << " of " << w << "x" << h;
                EXPECT_EQ(out[i + 3], 255);
                EXPECT_EQ(out[i + 7], 255);
            }
        }
    }
}

TEST(Yuy2ToRgba, PixelsKeepTheirPlaces) {
    // Full-range grey: every pixel comes out as its own luma.
    std::vector<uint8_t> in;
    // Neutral chroma of 128 leaves luma as the one thing that tells the pixels apart. The casts
    // are needed because braces do not allow narrowing from int.
    for (int k = 0; k < 9; ++k) in.insert(in.end(), {uint8_t(20 * k), 128, uint8_t(20 * k + 10), 128});
    auto out = yuy2_to_rgba(in, 18, 1, {false, true});
    ASSERT_EQ(out.size(), 72u);
    for (int p = 0; p < 18; ++p) {
        const int y = 20 * (p / 2) + 10 * (p % 2);
        EXPECT_EQ(out[p * 4], y) << p;
        EXPECT_EQ(out[p * 4 + 1], y) << p;
        EXPECT_EQ(out[p * 4 + 2], y) << p;
    }
}

TEST(Yuy2ToRgba, PairsRunAcrossRowsAndAnOddLastPixelStaysZero) {
    // 3 x 1: one pair, the third pixel untouched.
    std::vector<uint8_t> in = {235, 128, 235, 128, 235, 128};
    auto out = yuy2_to_rgba(in, 3, 1, {false, false});
    ASSERT_EQ(out.size(), 12u);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 8), std::vector<uint8_t>(8, 255));
    // The pixel without a partner has all four bytes zero, so its alpha is 0 and not 255.
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 8, out.end()), std::vector<uint8_t>(4, 0));
    // 3 x 2: pairs (0,1), (2,3), (4,5) with pixel 3 starting the second row.
    std::vector<uint8_t> two_rows = {16, 128, 16, 128, 235, 128, 235, 128, 16, 128, 16, 128};
    auto rows = yuy2_to_rgba(two_rows, 3, 2, {false, false});
    ASSERT_EQ(rows.size(), 24u);
    // Pair 1 is the white one between two black ones. Code that restarted its pairs at each row
    // would not put white on both sides of the row break.
    EXPECT_EQ(rows[2 * 4], 255);  // pixel 2 from pair 1
    EXPECT_EQ(rows[3 * 4], 255);  // pixel 3 (row 2) from pair 1
    EXPECT_EQ(rows[4 * 4], 0);
    // A 3 x 1 picture needs 6 bytes, so 5 give an empty result.
    EXPECT_TRUE(yuy2_to_rgba(std::span(in).first(5), 3, 1, {false, false}).empty());
}

TEST(BgrxToRgba, GroupsOfFourAndTheRest) {
    for (uint32_t w : {1u, 4u, 5u, 9u}) {
        // The fourth byte of each source pixel stays 0xEE, so an alpha of 255 in the output must
        // have been written by the conversion.
        std::vector<uint8_t> src(w * 4 + 4, 0xEE), dst(w * 4);
        for (uint32_t x = 0; x < w; ++x) {
            src[x * 4] = static_cast<uint8_t>(x);           // B
            src[x * 4 + 1] = static_cast<uint8_t>(x + 50);  // G
            src[x * 4 + 2] = static_cast<uint8_t>(x + 100); // R
        }
        // The second argument is the stride in bytes; with a single row, the whole buffer can
        // serve as the stride.
        bgrx_rows_to_rgba(src.data(), src.size(), w, 1, dst.data());
        for (uint32_t x = 0; x < w; ++x) {
            EXPECT_EQ(dst[x * 4], x + 100);
            EXPECT_EQ(dst[x * 4 + 1], x + 50);
            EXPECT_EQ(dst[x * 4 + 2], x);
            EXPECT_EQ(dst[x * 4 + 3], 255);
        }
    }
}

TEST(BgrxToRgba, RowsWithStrideAndInPlace) {
    std::vector<uint8_t> src = {1, 2, 3, 0, 4, 5, 6, 0, 0xEE, 0xEE, 7, 8, 9, 0, 10, 11, 12, 0, 0xEE, 0xEE};
    std::vector<uint8_t> dst(16);
    // The stride of 10 is two pixels plus two bytes of padding. The output is packed, so 16 bytes
    // hold both rows.
    bgrx_rows_to_rgba(src.data(), 10, 2, 2, dst.data());
    EXPECT_EQ(dst, (std::vector<uint8_t>{3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255, 12, 11, 10, 255}));
    std::vector<uint8_t> in_place = {1, 2, 3, 4, 5, 6, 7, 8};
    // The source alphas 4 and 8 are overwritten with 255 while bytes 0 and 2 of each pixel change
    // places.
    bgrx_to_rgba_in_place(in_place);
    EXPECT_EQ(in_place, (std::vector<uint8_t>{3, 2, 1, 255, 7, 6, 5, 255}));
}

}  // namespace
}  // namespace quorin
