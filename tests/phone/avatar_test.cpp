// Measuring the contact picture beside a phone line.
#include <gtest/gtest.h>

#include "core/base/diag.h"
#include "core/phone/avatar.h"
#include "tests/support/canvas.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

using test::Canvas;

// Draws small synthetic pictures and checks two ways of finding a contact picture. measure_disk
// walks along one row from a start point until it meets a coloured run and then measures its
// extent, while find_avatar_left_of_box searches the area left of a text line. Several cases sit
// on either side of a limit, so a changed threshold shows up as a flipped result.
constexpr Rgb kWhite{255, 255, 255}, kLight{210, 210, 210}, kRed{200, 40, 40};

std::optional<DiskMeasure> measure(const Canvas& c, int expect, int32_t start_x = 127, int32_t step = 1, int32_t max_dist = 400) {
    return measure_disk(c.img, start_x, 100, kWhite, kLight, expect, step, max_dist);
}

TEST(MeasureDisk, RoundPictureOnTheRow) {
    Canvas c(400, 200, kWhite);
    c.disc(150, 100, 20, kRed);
    // The disc covers columns 130 to 169 and rows 80 to 119, so its centre, (130 + 169) / 2 =
    // 149.5 and (80 + 119) / 2 = 99.5, is rounded down to (149, 99).
    EXPECT_EQ(measure(c, 40), (DiskMeasure{149, 99, 40}));
    EXPECT_EQ(measure(c, 40, 172, -1), (DiskMeasure{149, 99, 40}));  // walking left from its right side
    EXPECT_FALSE(measure(c, 100));  // long enough a run, but half the expected height
    EXPECT_FALSE(measure(c, 40, 127, 1, 0));  // the walk gives up one pixel before it
    EXPECT_TRUE(measure(c, 40, 127, 1, 1));
}

TEST(MeasureDisk, WideShapesAreNotRound) {
    Canvas c(400, 200, kWhite);
    c.box({130, 95, 40, 10}, kRed);
    // The bar is 40 wide and 10 high. Its height is near the expected 12, so it is the width that
    // rules it out.
    EXPECT_FALSE(measure(c, 12));
}

TEST(MeasureDisk, GapsInTheRun) {
    for (auto [gap, found] : {std::pair{3, true}, {4, false}}) {
        Canvas c(400, 200, kWhite);
        // The two white strips split the row through the disc. Gaps of 3 pixels are bridged and
        // the disc is still found; with 4 the first piece, columns 130 to 139, is a mere quarter
        // of the expected 40.
        c.disc(150, 100, 20, kRed).box({140, 60, gap, 80}, kWhite).box({155, 60, gap, 80}, kWhite);
        EXPECT_EQ(measure(c, 40).has_value(), found) << gap;
    }
}

TEST(MeasureDisk, StartsThatCannotWalk) {
    Canvas c(400, 200, kWhite);
    c.disc(20, 100, 15, kRed);
    EXPECT_FALSE(measure_disk(c.img, 3, 100, kWhite, kLight, 30, -1, 400));   // 3 − 2 < 2
    EXPECT_FALSE(measure_disk(c.img, 50, 100, kWhite, kLight, 30, 1, -1));    // negative reach
    EXPECT_FALSE(measure_disk(c.img, 50, 100, kWhite, kLight, -5, 1, 400));   // negative size
    EXPECT_FALSE(measure_disk(c.img, 50, 500, kWhite, kLight, 30, -1, 400));  // a row below the picture
    EXPECT_FALSE(measure_disk(c.img, 50, -3, kWhite, kLight, 30, -1, 400));   // and above it
}

TEST(MeasureDisk, ADiscCutByThePicturesTopStopsThere) {
    Canvas c(400, 200, kWhite);
    c.disc(150, 5, 20, kRed);
    const auto m = measure_disk(c.img, 127, 5, kWhite, kLight, 40, 1, 400);
    EXPECT_FALSE(m);  // only the part inside the picture is measured: 25 rows, too low for its width
}

TEST(MeasureDisk, DiagnosticLinePerMeasuredRun) {
    Canvas c(400, 200, kWhite);
    c.disc(150, 100, 20, kRed);
    std::vector<std::string> lines;
    set_diag_sink([&](const std::string& l) { lines.push_back(l); });
    reset_diag_switches();
    unsetenv("QAP_DISK_DEBUG");
    measure(c, 40);
    EXPECT_TRUE(lines.empty());
    {
        test::ScopedEnv env("QAP_DISK_DEBUG", "1");
        measure(c, 40);
        measure(c, 100);  // rejected, still written
    }
    // The sink holds a reference to the local lines, so it is removed before the ASSERT below,
    // which may leave the function early.
    set_diag_sink({});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[disk] from 127,100 expect 40: x1 169 x0 130 y 80..119 x 130..169 -> 40x40");
    // With position 0, rfind can match at the very start alone, so this is a test for a prefix.
    EXPECT_EQ(lines[1].rfind("[disk] from 127,100 expect 100:", 0), 0u);
}

// A light grey screen with a line of height 20 at (200, 100).
constexpr Rgb kScreen{220, 220, 220};
constexpr PixelRect kLine{200, 100, 150, 20}, kBounds{0, 0, 400, 300};

TEST(FindAvatarLeftOfBox, SquarePictureLeftOfTheLine) {
    Canvas c(400, 300, kScreen);
    c.box({170, 98, 24, 24}, kRed);
    // Sampled every second pixel: columns 170 … 192, rows 99 … 121.
    EXPECT_EQ(find_avatar_left_of_box(c.img, kLine, kScreen, kBounds), (DiskBox{-8, 21, 22}));
}

TEST(FindAvatarLeftOfBox, WhatIsNotAPicture) {
    struct Case {
        const char* what;
        std::function<void(Canvas&)> draw;
        PixelRect line;
    } cases[] = {
        {"nothing there", [](Canvas&) {}, kLine},
        {"too near the left edge", [](Canvas& c) { c.box({2, 98, 20, 24}, kRed); }, {25, 100, 150, 20}},
        {"against another coloured area", [](Canvas& c) { c.box({150, 90, 18, 40}, {60, 60, 60}).box({170, 98, 24, 24}, kRed); }, kLine},
        {"a bar, not a square", [](Canvas& c) { c.box({168, 106, 28, 6}, kRed); }, kLine},
        {"too small for the screen", [](Canvas& c) { c.box({180, 104, 12, 12}, kRed); }, kLine},
    };
    for (const auto& k : cases) {
        Canvas c(400, 300, kScreen);
        k.draw(c);
        EXPECT_FALSE(find_avatar_left_of_box(c.img, k.line, kScreen, kBounds)) << k.what;
    }
}

TEST(FindAvatarLeftOfBox, WindowCutAtThePictureBottom) {
    Canvas c(400, 120, kScreen);
    // The picture covers rows 98 to 119 and so ends on the last row of the canvas, together with
    // the line itself; it must still be found with no ground below it.
    c.box({170, 98, 24, 22}, kRed);
    EXPECT_TRUE(find_avatar_left_of_box(c.img, kLine, kScreen, {0, 0, 400, 120}));
}

}  // namespace
}  // namespace quorin
