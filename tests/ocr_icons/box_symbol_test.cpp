#include <gtest/gtest.h>

#include "core/base/base64.h"
#include "core/ocr/box_symbol.h"

namespace quorin {
namespace {

// The picture inside a data URL, or an empty one.
RgbaImage decode_url(const std::optional<std::string>& url) {
    const std::string prefix = "data:image/png;base64,";
    if (!url || url->rfind(prefix, 0) != 0) return {};
    auto bytes = base64_decode(std::string_view(*url).substr(prefix.size()));
    if (!bytes) return {};
    auto img = decode_png(*bytes);
    return img ? std::move(*img) : RgbaImage();
}

std::string alphas_of_row(const RgbaImage& img, int y) {
    std::string s;
    for (int x = 0; x < img.width(); ++x) {
        uint8_t a = img.at(x, y).a;
        s += a == 255 ? '#' : a == 110 ? '+' : a == 0 ? '.' : '?';
    }
    return s;
}

const Rgba kDark{40, 40, 40, 255};
const Rgba kWhite{255, 255, 255, 255};

TEST(ExtractBoxSymbol, PadsByTwoAndClipsToThePicture) {
    RgbaImage pic(30, 20, kDark);
    pic.fill_rect({10, 8, 3, 3}, kWhite);
    struct Case {
        uint32_t x, y, w, h;
        int out_w, out_h;  // 0: nothing
    } cases[] = {
        {8, 6, 8, 8, 12, 12},
        {0, 0, 14, 12, 16, 14},    // top-left: nothing to pad above and to the left
        {1, 1, 13, 11, 16, 14},
        {9, 7, 21, 13, 23, 15},    // reaches the right and bottom edges: clipped to W, H
        {9, 7, 100, 100, 23, 15},
        {32, 0, 5, 5, 0, 0},       // fully outside: x0 = 30 = W
        {31, 5, 5, 5, 0, 0},       // x0 = 29, inside, but only the dark edge column
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        auto url = extract_box_symbol(pic, c.x, c.y, c.w, c.h, 240);
        if (c.out_w == 0) {
            EXPECT_FALSE(url);
            continue;
        }
        RgbaImage out = decode_url(url);
        EXPECT_EQ(out.width(), c.out_w);
        EXPECT_EQ(out.height(), c.out_h);
    }
}

TEST(ExtractBoxSymbol, TheSymbolMustStandOut) {
    auto box_with = [](uint8_t edge, uint8_t peak) {
        RgbaImage pic(12, 12, {edge, edge, edge, 255});
        pic.set(6, 6, {peak, 0, 0, 255});
        return pic;
    };
    struct Case {
        uint8_t edge, peak;
        bool found;
    } cases[] = {
        {100, 100, false},  // uniform
        {100, 139, false},  // F < E + 40
        {100, 140, true},
        {215, 254, false},
        {215, 255, true},
        {216, 254, false},  // from 216 on only 255 passes
        {216, 255, true},
        {250, 255, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(extract_box_symbol(box_with(c.edge, c.peak), 2, 2, 8, 8, 255).has_value(), c.found)
            << int(c.edge) << " " << int(c.peak);
}

TEST(ExtractBoxSymbol, ThresholdIsCappedMidpoint) {
    // Edge 50, brightest 250: midpoint 150. Row 2 holds brightness 151, row 3 150, row 4 121.
    RgbaImage pic(12, 8, {50, 50, 50, 255});
    pic.set(3, 1, {250, 250, 250, 255});
    pic.set(5, 2, {0, 151, 0, 255});
    pic.set(5, 3, {0, 0, 150, 255});
    pic.set(5, 4, {121, 0, 0, 255});
    RgbaImage full = decode_url(extract_box_symbol(pic, 2, 2, 8, 4, 255));  // padded to 0..12 x 0..8
    ASSERT_EQ(full.width(), 12);
    EXPECT_EQ(alphas_of_row(full, 1), "..+#+.......");
    EXPECT_EQ(alphas_of_row(full, 2), "....+#+.....");
    EXPECT_EQ(alphas_of_row(full, 3), "............");
    EXPECT_EQ(alphas_of_row(full, 4), "............");
    RgbaImage capped = decode_url(extract_box_symbol(pic, 2, 2, 8, 4, 120));
    EXPECT_EQ(alphas_of_row(capped, 3), "....+#+.....");
    EXPECT_EQ(alphas_of_row(capped, 4), "....+#+.....");
    // Colours are copied unchanged.
    EXPECT_EQ(capped.at(5, 2), (Rgba{0, 151, 0, 255}));
    EXPECT_EQ(capped.at(0, 0), (Rgba{50, 50, 50, 0}));
}

TEST(ExtractBoxSymbol, RowSpansRunFromFirstToLastSymbolPixel) {
    // A white ring: the dark hole between its sides stays opaque.
    RgbaImage pic(9, 7, kDark);
    pic.fill_rect({2, 1, 5, 5}, kWhite);
    pic.fill_rect({3, 2, 3, 3}, kDark);
    pic.set(0, 6, kWhite);  // bottom row: only the first column is bright
    RgbaImage out = decode_url(extract_box_symbol(pic, 0, 0, 9, 7, 240));
    ASSERT_EQ(out.width(), 9);
    ASSERT_EQ(out.height(), 7);
    EXPECT_EQ(alphas_of_row(out, 0), ".........");
    EXPECT_EQ(alphas_of_row(out, 1), ".+#####+.");
    EXPECT_EQ(alphas_of_row(out, 3), ".+#####+.");
    EXPECT_EQ(alphas_of_row(out, 6), "#+.......");
    pic.set(8, 0, kWhite);  // a row whose only bright pixel is in the last column
    out = decode_url(extract_box_symbol(pic, 0, 0, 9, 7, 240));
    EXPECT_EQ(alphas_of_row(out, 0), ".......+#");
}

TEST(ExtractBoxSymbol, CapZeroIsTheColourModeOfThePaddedBox) {
    RgbaImage pic(20, 20, {30, 90, 30, 255});
    pic.fill_rect({8, 8, 4, 4}, {90, 30, 30, 255});  // as bright as the ground, another colour
    auto colour = extract_box_symbol(pic, 6, 6, 8, 8, 0);
    ASSERT_TRUE(colour);
    EXPECT_EQ(colour, isolate_box_foreground(pic, 4, 4, 16, 16));
    EXPECT_FALSE(extract_box_symbol(pic, 6, 6, 8, 8, 240));  // by brightness nothing stands out
}

TEST(IsolateBoxForeground, DifferenceFromTheBorderColour) {
    RgbaImage pic(10, 6, {100, 100, 100, 255});
    pic.set(4, 2, {136, 100, 64, 255});  // 36 in two channels: background
    RgbaImage whole = decode_url(isolate_box_foreground(pic, 1, 1, 9, 5));
    ASSERT_EQ(whole.width(), 8);
    ASSERT_EQ(whole.height(), 4);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(alphas_of_row(whole, y), "########") << y;  // no foreground: whole box
    pic.set(6, 3, {100, 137, 100, 255});                                                   // 37: foreground
    RgbaImage out = decode_url(isolate_box_foreground(pic, 1, 1, 9, 5));
    EXPECT_EQ(alphas_of_row(out, 1), "........");
    EXPECT_EQ(alphas_of_row(out, 2), "....+#+.");
    EXPECT_EQ(out.at(5, 2), (Rgba{100, 137, 100, 255}));
}

TEST(IsolateBoxForeground, BorderColourIsTheUpperMedianPerChannel) {
    // Border: mostly red-ish, the median per channel picks (200, 20, 20).
    RgbaImage pic(8, 8, {200, 20, 20, 255});
    for (int x = 0; x < 3; ++x) pic.set(x, 0, {0, 250, 250, 255});
    pic.fill_rect({3, 3, 2, 2}, {200, 20, 20, 255});
    pic.set(4, 4, {200, 20, 60, 255});
    RgbaImage out = decode_url(isolate_box_foreground(pic, 0, 0, 8, 8));
    EXPECT_EQ(alphas_of_row(out, 0), "###+....");  // the odd border pixels differ from the median
    EXPECT_EQ(alphas_of_row(out, 4), "...+#+..");
}

TEST(IsolateBoxForeground, EmptyOrOutsideBoxesGiveNothing) {
    RgbaImage pic(10, 10, kDark);
    pic.set(5, 5, kWhite);
    EXPECT_FALSE(isolate_box_foreground(pic, 4, 4, 4, 8));
    EXPECT_FALSE(isolate_box_foreground(pic, 4, 8, 8, 3));
    EXPECT_FALSE(isolate_box_foreground(pic, 4, 4, 11, 8));  // past the right edge
    EXPECT_FALSE(isolate_box_foreground(pic, 4, 4, 8, 11));
    EXPECT_FALSE(isolate_box_foreground(RgbaImage(), 0, 0, 1, 1));
    // A one-pixel box samples its only pixel four times and comes back opaque.
    RgbaImage one = decode_url(isolate_box_foreground(pic, 5, 5, 6, 6));
    ASSERT_EQ(one.width(), 1);
    EXPECT_EQ(one.at(0, 0), kWhite);
}

}  // namespace
}  // namespace quorin
