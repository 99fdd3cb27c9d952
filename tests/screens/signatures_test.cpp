// Region signatures, the dark-frame test and the letter-height measure on small
// drawn frames.
#include <gtest/gtest.h>

#include <cmath>

#include "core/base/image.h"
#include "core/screens/signatures.h"

namespace quorin {
namespace {

// Checks where and how frames are sampled by drawing pictures whose pixel values give the position
// away, and pins each threshold with a value on either side of it. Coarse signatures have 24 x 6
// cells and fine ones 64 x 32, both stored row by row with one grey byte per cell. The later tests
// cover the dark-frame and letter-height measures, then the forms that take pixel rectangles and
// signatures as text.
constexpr Rgba kBlack{0, 0, 0, 255};
constexpr Rgba kWhite{255, 255, 255, 255};

Rgba grey(uint8_t v) { return {v, v, v, 255}; }

// Grey level of each pixel = its column (or row), so a cell tells where it sampled.
RgbaImage column_ramp(int w, int h) {
    // The level is a byte and wraps at 256, so columns stay distinct only up to that width; the
    // widest ramp here is 200.
    RgbaImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.set(x, y, grey(static_cast<uint8_t>(x)));
    return img;
}
RgbaImage row_ramp(int w, int h) {
    RgbaImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.set(x, y, grey(static_cast<uint8_t>(y)));
    return img;
}

TEST(RegionSignature, GreyLevelsAndSizes) {
    const RgbaImage white(64, 48, kWhite);
    EXPECT_EQ(region_signature(white, {0, 0, 1, 1}), RegionSignature(144, 255));
    EXPECT_EQ(region_signature_fine(white, {0.2, 0.2, 0.5, 0.5}), RegionSignature(2048, 255));
    const RgbaImage tinted(8, 8, {10, 20, 30, 0});  // alpha is never read
    // A plain mean of 10, 20 and 30 would be 20; the expected 18 needs channel weights that
    // differ.
    EXPECT_EQ(region_signature(tinted, {0, 0, 1, 1}), RegionSignature(144, 18));
}

TEST(RegionSignature, SamplesTheCellCentres) {
    // White exactly at the 24 x 6 sample points of the whole 1920 x 1080 frame.
    RgbaImage points(1920, 1080, kBlack);
    // A cell is 1920 / 24 = 80 wide and 1080 / 6 = 180 high, which puts the centres at 40 + 80k
    // and 90 + 180j.
    for (int j = 0; j < 6; ++j)
        for (int k = 0; k < 24; ++k) points.set(40 + 80 * k, 90 + 180 * j, kWhite);
    EXPECT_EQ(region_signature(points, {0, 0, 1, 1}), RegionSignature(144, 255));
    // 0.001 x 1920 = 1.92 is cut to column 1, so the samples move to 41, 121 and so on and miss
    // the white points.
    EXPECT_EQ(region_signature(points, {0.001, 0, 1, 1}), RegionSignature(144, 0)) << "one column further";
}

TEST(RegionSignature, RectanglesOutsideAndDegenerate) {
    const RgbaImage cols = column_ramp(100, 60), rows = row_ramp(100, 60);
    struct Case {
        const char* name;
        Rect rect;
        uint8_t first_col, last_col, first_row, last_row;
    };
    // With x0 0 and the full width of 100, the first and last columns are ⌊100 × 1 / 48⌋ = 2 and
    // ⌊100 × 47 / 48⌋ = 97. Rows of a 60 high frame go the same way in twelfths: 5 and 55.
    const std::vector<Case> cases = {
        // wp raised to 1: every cell of a row reads column x0.
        {"zero width", {0.5, 0, 0, 1}, 50, 50, 5, 55},
        // x0 90 + ⌊50 × 1 / 48⌋ = 91; the last cells fall beyond the frame and read column 99.
        {"beyond the right and bottom", {0.9, 0.9, 0.5, 0.5}, 91, 99, 56, 59},
        {"negative position from 0", {-0.3, -0.5, 1, 1}, 2, 97, 5, 55},
        {"far outside saturates to the edge", {1e12, 1e12, 1e12, 1e12}, 99, 99, 59, 59},
        {"NaN reads as 0", {std::nan(""), 0, 1, 1}, 2, 97, 5, 55},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same rectangle is read from both ramps, so sc holds column numbers and sr row
        // numbers. Cells 0 and 23 are the ends of the first grid row, and 143 is the last cell of
        // the sixth.
        const RegionSignature sc = region_signature(cols, c.rect), sr = region_signature(rows, c.rect);
        ASSERT_EQ(sc.size(), 144u);
        EXPECT_EQ(sc[0], c.first_col);
        EXPECT_EQ(sc[23], c.last_col);
        EXPECT_EQ(sr[0], c.first_row);
        EXPECT_EQ(sr[143], c.last_row);
    }
    // Fine cells: 128ths of the width.
    const RegionSignature fine = region_signature_fine(cols, {0, 0, 1, 1});
    EXPECT_EQ(fine[0], 0);  // ⌊100 × 1 / 128⌋
    EXPECT_EQ(fine[63], 99);  // ⌊100 × 127 / 128⌋
    EXPECT_EQ(region_signature(RgbaView{}, {0, 0, 1, 1}), RegionSignature(144, 0)) << "an empty view reads black";
}

TEST(RegionSignature, MatchingAgainstAStoredSignature) {
    const RgbaImage frame(40, 30, grey(100));
    const Rect all{0, 0, 1, 1};
    struct Case {
        const char* name;
        RegionSignature stored;
        bool matches;
    };
    RegionSignature longer(288, 110);  // first 144 differ by 10: 1440 / 288 = 5
    // A mean difference of 5 still matches and 6 does not. The short signature has ten cells off
    // by 6, a mean of 6 over its own length; spread over 144 cells that would be about 0.4 and
    // pass.
    const std::vector<Case> cases = {
        {"empty", {}, true},
        {"equal", region_signature(frame, all), true},
        {"every cell off by 5", RegionSignature(144, 105), true},
        {"every cell off by 6", RegionSignature(144, 94), false},
        {"one cell off by 255 is a mean under 2", [] { RegionSignature s(144, 100); s[7] = 0; return s; }(), true},
        {"longer stored signature divides by its length", longer, true},
        {"shorter stored signature", RegionSignature(10, 106), false},
    };
    for (const Case& c : cases) EXPECT_EQ(signature_matches(frame, all, c.stored), c.matches) << c.name;
}

TEST(RegionSignature, ChangedFineCells) {
    const RgbaImage frame(64, 32, grey(100));
    const Rect all{0, 0, 1, 1};
    const RegionSignature base = region_signature_fine(frame, all);
    // Builds a stored signature equal to the frame except in the listed cells. The offset must
    // keep 100 + by within 0 to 255, or the cast would wrap.
    auto changed = [&](std::vector<size_t> at, int by) {
        RegionSignature s = base;
        for (size_t i : at) s[i] = static_cast<uint8_t>(100 + by);
        return count_changed_signature_cells(frame, all, s);
    };
    // An empty stored signature reports no change, in line with signature_matches, which accepts
    // one.
    EXPECT_FALSE(count_changed_signature_cells(frame, all, {}));
    EXPECT_FALSE(changed({}, 0));
    EXPECT_FALSE(changed({3, 900}, 155)) << "two cells by 155";
    // Three cells are enough, and a cell counts only when it differs by more than 40 in either
    // direction: 41 does, 40 does not. Two cells fail however large their difference.
    EXPECT_TRUE(changed({0, 1, 2047}, 41));
    EXPECT_TRUE(changed({0, 1, 2047}, -41));
    EXPECT_FALSE(changed({0, 1, 2047}, 40));
    RegionSignature past_end = base;
    // The 52 extra zeros would each differ from grey 100 by 100, so reading them would turn the
    // answer to true.
    past_end.resize(2100, 0);  // only the first 2,048 bytes count
    EXPECT_FALSE(count_changed_signature_cells(frame, all, past_end));
}

TEST(DarkFrame, CentralSamples) {
    auto bordered = [](int w, int h, Rgba inside, Rgba border) {
        RgbaImage img(w, h, border);
        // The rectangle is given as position and size. For 200 x 120 it is 160 x 96 at (20, 12),
        // which leaves a tenth of the frame as border on each side.
        img.fill_rect({w / 10, h / 10, 9 * w / 10 - w / 10, 9 * h / 10 - h / 10}, inside);
        return img;
    };
    // These two frames are opposites, so an answer that follows row 0 in both cannot come from the
    // other eight rows.
    RgbaImage row0_black(100, 9, kWhite);
    row0_black.fill_rect({0, 0, 100, 1}, kBlack);
    RgbaImage row0_white(100, 9, kBlack);
    row0_white.fill_rect({0, 0, 100, 1}, kWhite);
    struct Case {
        const char* name;
        RgbaImage frame;
        bool dark;
    };
    // Each channel is held to the limit by itself: 24 passes and 25 in blue alone fails, though a
    // mean over the three channels would be only about 8. Frames one pixel high or wide are not
    // called dark even when black.
    const std::vector<Case> cases = {
        {"black", RgbaImage(64, 64, kBlack), true},
        {"one pixel high", RgbaImage(100, 1, kBlack), false},
        {"one pixel wide", RgbaImage(1, 100, kBlack), false},
        {"nine high: only row 0 is read", row0_black, true},
        {"nine high, bright row 0", row0_white, false},
        {"white border outside the centre", bordered(200, 120, kBlack, kWhite), true},
        {"mean 24", RgbaImage(80, 80, {24, 3, 0, 255}), true},
        {"mean 25 in one channel", RgbaImage(80, 80, {0, 0, 25, 255}), false},
    };
    for (const Case& c : cases) EXPECT_EQ(frame_is_dark(c.frame), c.dark) << c.name;
    EXPECT_FALSE(frame_is_dark(RgbaView{}));
}

TEST(LetterHeight, BandOfBrightRows) {
    RgbaImage text(40, 30, kBlack);
    text.fill_rect({5, 9, 20, 12}, kWhite);  // the 10th to the 21st row
    RgbaImage one_row(40, 30, kBlack);
    one_row.fill_rect({0, 4, 40, 1}, kWhite);
    RgbaImage odd_column(40, 30, kBlack);
    odd_column.fill_rect({3, 5, 1, 10}, kWhite);  // only every second column from x0 0 is read
    struct Case {
        const char* name;
        // A pointer lets several cases share one picture; the pictures are locals declared before
        // the table and outlive it.
        const RgbaImage* frame;
        uint32_t x0, y0, x1, y1, height;
    };
    const RgbaImage uniform(40, 30, grey(90));
    // When no band of at least two bright rows is found, the answer falls back to y1 - y0: 29 for
    // the uniform frame, 60 - 40 = 20 below the frame, and 0 rather than a wrapped number when y1
    // is above y0.
    const std::vector<Case> cases = {
        {"letters", &text, 0, 0, 39, 29, 12},
        {"uniform: the rectangle's height", &uniform, 0, 0, 39, 29, 29},
        {"a single bright row", &one_row, 0, 0, 39, 29, 29},
        {"columns between samples are not read", &odd_column, 0, 0, 39, 29, 29},
        {"the same column sampled from x0 3", &odd_column, 3, 0, 39, 29, 10},
        {"bottom beyond the frame", &text, 0, 0, 39, 500, 12},
        {"no rows inside the frame", &text, 0, 40, 39, 60, 20},
        {"upside down", &text, 0, 20, 39, 10, 0},
        {"x0 beyond the right edge: rows of 0", &text, 45, 0, 60, 29, 29},
    };
    for (const Case& c : cases)
        EXPECT_EQ(letter_height_in_rect(*c.frame, c.x0, c.y0, c.x1, c.y1), c.height) << c.name;
}

TEST(ScriptSignatures, TextFormAndPixelRectangles) {
    RgbaImage frame = column_ramp(200, 100);
    const std::string sig = pixel_rect_signature_text(frame, 20, 10, 100, 50);
    // 144 bytes make 48 groups of three, each written as four base64 characters: 192 with no
    // padding.
    EXPECT_EQ(sig.size(), 192u);
    EXPECT_EQ(sig.find('='), std::string::npos);
    auto decoded = signature_from_text(sig);
    ASSERT_TRUE(decoded);
    // 20 and 100 of 200 columns, 10 and 50 of 100 rows: the pixel rectangle equals these
    // fractions.
    EXPECT_EQ(*decoded, region_signature(frame, {0.1, 0.1, 0.5, 0.5}));
    EXPECT_TRUE(pixel_rect_still_same(frame, 20, 10, 100, 50, *decoded));
    // On the ramp a move of 100 columns changes each cell by 100 levels, far above the mean of 5
    // allowed.
    EXPECT_FALSE(pixel_rect_still_same(frame, 120, 10, 100, 50, *decoded)) << "another place";
    // The opposite of signature_matches: here an empty signature means not the same.
    EXPECT_FALSE(pixel_rect_still_same(frame, 20, 10, 100, 50, {})) << "empty signature";
    EXPECT_EQ(pixel_rect_signature_text(RgbaView{}, 0, 0, 10, 10), "") << "no frame";
    EXPECT_FALSE(pixel_rect_still_same(RgbaView{}, 0, 0, 10, 10, *decoded));

    // Decoding is strict. The "*" replaces the last character, so the length is still 192 and only
    // the alphabet check can reject it; "QQ" lacks its padding.
    for (std::string bad : {sig + " ", " " + sig, sig.substr(0, 191) + "*", std::string("AB=="), std::string("QQ"),
                            std::string("QR==")})  // "QR==" has stray bits
        EXPECT_FALSE(signature_from_text(bad)) << bad;
    // Empty text decodes to an empty signature and is not a failure.
    EXPECT_EQ(signature_from_text(""), RegionSignature{});
    // Q stands for 010000, so two of them give the byte 01000001, which is 65 or 'A', and four
    // leftover zero bits.
    EXPECT_EQ(signature_from_text("QQ=="), RegionSignature{'A'});

    RgbaImage text(60, 40, kBlack);
    text.fill_rect({10, 12, 30, 9}, kWhite);
    EXPECT_EQ(pixel_rect_letter_height(text, 0, 0, 60, 40), 9u);
    // The far edges are -20.5 + 30.2 = 9.7 and -3 + 4 = 1, so the last whole column is 8 and the
    // last row 0.
    EXPECT_EQ(pixel_rect_letter_height(text, -20.5, -3, 30.2, 4), 0u) << "corners (0,0) and (8,0): y1 - y0";
    EXPECT_EQ(pixel_rect_letter_height(text, 0, 0, 60, std::nan("")), 0u);
    EXPECT_EQ(pixel_rect_letter_height(RgbaView{}, 0, 0, 60, 40), 0u);
}

}  // namespace
}  // namespace quorin
