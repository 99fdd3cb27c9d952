// Contact pictures of the phone lines, on their own and across a list.
#include <gtest/gtest.h>

#include "core/phone/contact_pictures.h"
#include "tests/support/canvas.h"

namespace quorin {
namespace {

using test::Canvas;

// Checks the steps that give phone lines their contact pictures. find_line_disks writes a raw find
// into a line; settle_list_disks then brings a list to a common size, turns the finds into final
// squares, offers lines without a find a second chance and may drop lines. find_title_disk handles
// the heading of a screen without list entries, and find_mark_box boxes a patch that differs from
// its ground. Tests that need raw finds without drawing them write them straight into the lines.
constexpr Rgb kScreen{220, 220, 220}, kRed{200, 40, 40}, kInk{40, 40, 40};

// The background is set by hand to the colour the scenes are drawn on, because find_line_disks
// judges a line by its style too; cases that need a blue line overwrite it.
PhoneLine line(std::string text, PixelRect box, std::optional<std::string> name = std::nullopt) {
    PhoneLine l;
    l.text = std::move(text);
    l.box = box;
    l.name = std::move(name);
    l.style.bg = kScreen;
    return l;
}

TEST(FindMarkBox, BoxOfTheDifferingPixels) {
    // The box is the patch plus a margin of 2 pixels on each side: columns 50 to 59 become 48 to
    // 61, 14 wide. Six plain columns are bridged, giving 76 + 2 − 48 = 30, while seven end the
    // patch at the first square.
    struct Case {
        const char* what;
        std::vector<PixelRect> marks;
        std::optional<PixelRect> box;
    } cases[] = {
        {"plain", {}, std::nullopt},
        {"a 10 × 10 square", {{50, 40, 10, 10}}, PixelRect{48, 38, 14, 14}},
        {"two with six plain columns between", {{50, 40, 10, 10}, {66, 40, 10, 10}}, PixelRect{48, 38, 30, 14}},
        {"two with seven plain columns between", {{50, 40, 10, 10}, {67, 40, 10, 10}}, PixelRect{48, 38, 14, 14}},
        {"four columns wide", {{50, 40, 4, 10}}, std::nullopt},
        {"five columns wide", {{50, 40, 5, 10}}, PixelRect{48, 38, 9, 14}},
        {"rows of two pixels do not count", {{50, 40, 10, 10}, {50, 52, 2, 6}}, PixelRect{48, 38, 14, 14}},
        {"at the region's corner: the margin stops at 0", {{0, 0, 10, 10}}, PixelRect{0, 0, 14, 14}},
    };
    for (const auto& k : cases) {
        Canvas c(200, 100, kScreen);
        for (const auto& m : k.marks) c.box(m, kRed);
        EXPECT_EQ(find_mark_box(c.img, {0, 0, 200, 100}, kScreen, 40), k.box) << k.what;
    }
    Canvas c(200, 100, kScreen);
    c.box({190, 90, 10, 10}, kRed);
    // The region is cut to the 200 × 100 picture, but the margin is not: 188 + 14 = 202 reaches
    // past the last column, 199. Code that uses the box for pixel access has to clip it.
    EXPECT_EQ(find_mark_box(c.img, {150, 50, 500, 500}, kScreen, 40), (PixelRect{188, 88, 14, 14}));  // clipped region
    EXPECT_FALSE(find_mark_box(c.img, {200, 0, 10, 10}, kScreen, 40));
}

// A light grey screen with a square picture left of the line at (200, 100).
Canvas picture_scene() {
    Canvas c(400, 300, kScreen);
    c.box({170, 98, 24, 24}, kRed).strokes({200, 100, 150, 20}, kInk);
    return c;
}

TEST(FindLineDisks, WhichLinesAreSearched) {
    const PixelRect box{200, 100, 150, 20};
    struct Case {
        const char* what;
        PhoneLine line;
        bool disk;
    } cases[] = {
        {"a named line", line("See you", box, "Anna"), true},
        {"a line of two rows", [&] { auto l = line("Anna See you", box); l.head_and_body = HeadAndBody{"Anna", "See you"}; return l; }(), true},
        {"a single row without a name", line("See you", box), false},
        {"on blue, B − R = 101", [&] { auto l = line("See you", box, "Anna"); l.style.bg = {20, 60, 121}; return l; }(), false},
        {"on blue, B − R = 100", [&] { auto l = line("See you", box, "Anna"); l.style.bg = {20, 60, 120}; return l; }(), true},
    };
    // The scene is the same for each case, so the line's name, rows and background alone decide
    // the result.
    for (const auto& k : cases) {
        Canvas c = picture_scene();
        std::vector<PhoneLine> lines{k.line};
        EXPECT_EQ(find_line_disks(c.img, {0, 0, 400, 300}, lines), k.disk ? 1u : 0u) << k.what;
        EXPECT_EQ(lines[0].disk.has_value(), k.disk) << k.what;
    }
    Canvas blue = picture_scene();
    // The line's style still says light grey here. The blue is in the pixels, so the refusal comes
    // from looking at the picture and not from style.bg.
    blue.box({200, 100, 150, 20}, {20, 60, 200});
    std::vector<PhoneLine> lines{line("See you", box, "Anna")};
    EXPECT_EQ(find_line_disks(blue.img, {0, 0, 400, 300}, lines), 0u);  // a mostly blue box is an own message
}

// Lines of a list on a plain screen 300 wide (second-chance reach 10).
constexpr PixelRect kScreenBox{0, 0, 300, 600};

// Builds a raw find, in which rx and ry lead from the line's corner to the lower right end of the
// picture. settle_list_disks overwrites it with the upper left corner of a larger square, so the
// same field holds two different forms before and after settling.
PhoneLine raw(PhoneLine l, int32_t rx, int32_t ry, uint32_t size) {
    l.disk = DiskBox{rx, ry, size};
    return l;
}

TEST(SettleListDisks, CommonSizeAndFinalSquares) {
    Canvas c(300, 600, kScreen);
    std::vector<PhoneLine> lines{raw(line("one", {60, 100, 150, 20}, "A"), -6, 30, 20),
                                 raw(line("two", {60, 200, 150, 20}, "B"), -6, 30, 24),
                                 raw(line("three", {60, 300, 150, 20}, "C"), -6, 30, 22)};
    settle_list_disks(c.img, kScreenBox, lines);
    // Nothing round is measured, so each square is 1.2 times the common size 22, around its own find.
    for (const auto& l : lines) EXPECT_EQ(l.disk, (DiskBox{-30, 6, 26})) << l.text;

    std::vector<PhoneLine> twenty{raw(line("one", {60, 100, 150, 20}, "A"), -6, 30, 20),
                                  raw(line("two", {60, 200, 150, 20}, "B"), -6, 30, 20)};
    settle_list_disks(c.img, kScreenBox, twenty);
    // The same steps with a common size of 20: the square is 1.2 · 20 = 24 wide, −6 − 10 − 12 =
    // −28 and 30 − 10 − 12 = 8.
    EXPECT_EQ(twenty[0].disk, (DiskBox{-28, 8, 24}));
}

TEST(SettleListDisks, SecondChanceForANamedLineInTheColumn) {
    // The other lines start at x 60, so with a reach of 10 the values 50 and 70 still belong to
    // the column, and 49 and 71 do not.
    for (auto [x, disk] : {std::pair{70, true}, {71, false}, {50, true}, {49, false}}) {
        Canvas c(300, 600, kScreen);
        std::vector<PhoneLine> lines{raw(line("one", {60, 100, 150, 20}, "A"), -6, 30, 20),
                                     raw(line("two", {60, 200, 150, 20}, "B"), -6, 30, 20),
                                     line("three", {x, 300, 150, 20}, "C")};
        settle_list_disks(c.img, kScreenBox, lines);
        // Settling may remove lines, so the count is checked before the third one is indexed.
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[2].disk.has_value(), disk) << x;
        // Not its own find: the typical offset of the others places it.
        if (disk) {
            EXPECT_EQ(lines[2].disk->dx, -6 - 22) << x;
        }
    }
}

TEST(SettleListDisks, SecondChanceForAShortLineWithAPicture) {
    struct Case {
        const char* text;
        bool disk;
    } cases[] = {{"See you at noon", true}, {"See you at noon today", false}};
    for (const auto& k : cases) {
        Canvas c(300, 600, kScreen);
        c.disc(40, 325, 10, kRed);  // a round picture left of the line, reaching its bottom row
        c.box({62, 350, 30, 10}, {40, 90, 200});  // a preview below the name
        std::vector<PhoneLine> lines{raw(line("one", {60, 100, 150, 20}, "A"), -6, 30, 20),
                                     raw(line("two", {60, 200, 150, 20}, "B"), -6, 30, 20),
                                     line(k.text, {60, 310, 150, 20})};
        settle_list_disks(c.img, kScreenBox, lines);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[2].disk.has_value(), k.disk) << k.text;
        if (!k.disk) continue;
        ASSERT_TRUE(lines[2].head_and_body);
        EXPECT_EQ(lines[2].head_and_body->head, k.text);
        // A nameless line accepted through its picture becomes the head of an entry with an empty
        // body.
        EXPECT_EQ(lines[2].head_and_body->body, "");
        // The preview patch (62, 350, 30, 10) gets a margin of 2 pixels, which gives (60, 348, 34,
        // 14). Relative to the line at (60, 310) its corner is (0, 38).
        EXPECT_EQ(lines[2].preview, (LineOffsetBox{0, 38, 34, 14}));
    }
}

TEST(SettleListDisks, ThePhonesFrameIsNoPicture) {
    // The screen starts at x 40; left of it lies the dark frame of the phone.
    Canvas c(300, 600, {20, 20, 24});
    const PixelRect screen{40, 0, 260, 600};
    c.box(screen, kScreen);
    // The heading is short, has no find of its own and shares the column of the entries below,
    // much like a line that earns a second chance. The dark strip at x 0 to 39 must not pass for
    // its picture.
    std::vector<PhoneLine> lines{line("Contacts", {60, 30, 80, 16}), raw(line("one", {60, 100, 150, 32}, "A"), -6, 30, 38),
                                 raw(line("two", {60, 200, 150, 32}, "B"), -6, 30, 38)};
    settle_list_disks(c.img, screen, lines);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_FALSE(lines[0].disk);
    EXPECT_FALSE(lines[0].head_and_body);
}

TEST(SettleListDisks, RoundPicturesMeasuredAgainOnTheirRow) {
    Canvas c(300, 600, kScreen);
    std::vector<PhoneLine> lines;
    for (int y : {100, 200, 300}) {
        c.disc(28, y + 18, 20, kRed).strokes({60, y, 150, 36}, kInk);
        lines.push_back(line("Hello there", {60, y, 150, 36}, "Anna"));
    }
    // This has to come before settling, which works from the raw finds stored in the lines.
    ASSERT_EQ(find_line_disks(c.img, kScreenBox, lines), 3u);
    settle_list_disks(c.img, kScreenBox, lines);
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& l : lines) {
        ASSERT_TRUE(l.disk);
        EXPECT_EQ(l.disk->size, 46u);  // 23/20 of the measured 40
        // Half of 46 added to the corner gives the square's centre. The tolerance covers rounding,
        // as a disc over columns 8 to 47 is centred on 27.5.
        EXPECT_NEAR(l.box.x + l.disk->dx + 23, 28, 1.5);
        EXPECT_NEAR(l.box.y + l.disk->dy + 23, l.box.y + 18, 1.5);
    }
}

TEST(SettleListDisks, PicturesLeavingTheScreenDropTheirLine) {
    // With ry 22 the square ends at 580 + 24 = 604 and the line stays. With 23 it ends at 605, and
    // the whole line is removed from the list, not just its picture.
    for (auto [ry, kept] : {std::pair{22, 2u}, {23, 1u}}) {
        Canvas c(300, 600, kScreen);
        // The last square: top 580 + ry − 22, size 24; it may end 4 below the screen's 600.
        std::vector<PhoneLine> lines{raw(line("one", {60, 100, 150, 20}, "A"), -6, 30, 20),
                                     raw(line("two", {60, 580, 150, 20}, "B"), -6, ry, 20)};
        settle_list_disks(c.img, kScreenBox, lines);
        EXPECT_EQ(lines.size(), kept) << ry;
    }
}

TEST(FindTitleDisk, FirstLineNearTheTop) {
    struct Case {
        const char* what;
        PhoneLine first;
        bool title;
    } cases[] = {
        {"short line at the top", line("Lester Crest", {60, 40, 100, 20}), true},
        {"lower than a ninth", line("Lester Crest", {60, 67, 100, 20}), false},
        {"six words", line("one two three four five six", {60, 40, 100, 20}), false},
        {"two rows", [] { auto l = line("Lester Crest", {60, 40, 100, 20}); l.head_and_body = HeadAndBody{"Lester", "Crest"}; return l; }(), false},
    };
    for (const auto& k : cases) {
        Canvas c(300, 600, kScreen);
        std::vector<PhoneLine> lines{k.first, line("Hello", {60, 300, 100, 20})};
        // No picture is drawn, so the title flag can be set without one. A ninth of the screen's
        // 600 rows is 66.7, which puts y 67 just outside.
        find_title_disk(c.img, kScreenBox, lines);
        EXPECT_EQ(lines[0].title, k.title) << k.what;
        EXPECT_FALSE(lines[1].title) << k.what;
    }
    Canvas c(300, 600, kScreen);
    std::vector<PhoneLine> list{line("Lester", {60, 40, 100, 20}), raw(line("Anna", {60, 300, 100, 20}), -30, -4, 26)};
    find_title_disk(c.img, kScreenBox, list);
    EXPECT_FALSE(list[0].title);  // a screen with a list entry has no title picture
}

TEST(FindTitleDisk, PictureRightOfTheTitle) {
    Canvas c(300, 600, kScreen);
    c.disc(200, 50, 20, kRed);
    std::vector<PhoneLine> lines{line("Lester", {60, 40, 100, 20})};
    find_title_disk(c.img, kScreenBox, lines);
    ASSERT_TRUE(lines[0].title);
    ASSERT_TRUE(lines[0].disk);
    EXPECT_EQ(lines[0].disk->size, 46u);  // 23/20 of the measured 40
    // The text ends at x 160 and the disc is centred on 200, so dx is about 200 − 60 − 23 = 117: a
    // title's picture may lie to the right, with a positive offset.
    EXPECT_NEAR(60 + lines[0].disk->dx + 23, 200, 1.5);
}

}  // namespace
}  // namespace quorin
