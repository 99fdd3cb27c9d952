// Block texts and their English test, the colours read around and inside a
// block, the re-casing of capitals and the local path over reviewed entries.
#include <gtest/gtest.h>

#include "core/memory/lookup.h"
#include "core/snapshot/blocks.h"
#include "tests/support/frames.h"

namespace quorin {
namespace {

// Paints the half-open rectangle [x0, x1) by [y0, y1) and writes three of each pixel's four bytes,
// so alpha keeps its value. Nothing is clipped: the rectangle must lie inside the frame. In a
// frame 200 wide, pixel (50, 40) starts at byte (40 * 200 + 50) * 4 = 32200.
void fill(Frame& f, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, std::array<uint8_t, 3> c) {
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x) std::copy(c.begin(), c.end(), &f.pixels[(static_cast<size_t>(y) * f.width + x) * 4]);
}

TEST(SnapshotColours, WhiteTextOnADarkGreyBox) {
    Frame f = test::grey_frame(200, 100, 60);
    // Strokes of text: every fourth column of the block is white.
    for (uint32_t x = 50; x < 150; x += 4) fill(f, x, 40, x + 2, 60, {250, 250, 250});
    // The strokes are two pixels wide with two between them, so half the block is 250 and half is
    // still 60. Around the block everything is 60, which is 0x3c and gives the ground; 250 is 0xfa
    // and gives the text colour.
    const BlockColours c = sample_block_colours(frame_view(f), 50, 40, 100, 20, 20);
    EXPECT_EQ(c.bg, "#3c3c3c");
    EXPECT_EQ(c.fg, "#fafafa");
}

TEST(SnapshotColours, PlainBlocksTakeTheFallbackByBrightness) {
    // With no text colour to be found, the ground's brightness picks black or white. The first two
    // rows sit on either side of the switch: a channel sum of 382 still takes white, 383 takes
    // black.
    struct Case {
        std::array<uint8_t, 3> colour;
        const char* fg;
        const char* bg;
    } cases[] = {
        {{127, 127, 128}, "#ffffff", "#7f7f80"},  // channel sum 382
        {{128, 128, 127}, "#000000", "#80807f"},  // 383
        {{0, 0, 0}, "#ffffff", "#000000"},
    };
    for (const Case& c : cases) {
        Frame f = test::grey_frame(120, 80, 0);
        fill(f, 0, 0, 120, 80, c.colour);
        // Text no farther than 59 from the ground counts as no text.
        fill(f, 30, 30, 40, 40, {static_cast<uint8_t>(c.colour[0] / 2 + 30), c.colour[1], c.colour[2]});
        // The patch lies inside the block and differs from the ground in red only: 127 / 2 + 30 =
        // 93 is 34 away from 127, and on black it is 30 away. Both are under the limit, so fg
        // stays the fallback.
        EXPECT_EQ(sample_block_colours(frame_view(f), 20, 20, 60, 30, 15), (BlockColours{c.fg, c.bg})) << c.bg;
    }
}

TEST(SnapshotColours, BlocksAtAndPastThePictureEdges) {
    Frame f = test::grey_frame(100, 100, 0);
    fill(f, 0, 0, 100, 100, {50, 90, 130});
    // Each entry is x, y, width, height. The third reaches to 130 by 135 in a picture of 100 by
    // 100, and the last leaves room for a ring only above it. The ground must come out as 50, 90,
    // 130 (0x32, 0x5a, 0x82) in all of them, and its sum of 270 gives white text.
    for (auto [x, y, w, h] : {std::array<uint32_t, 4>{0, 0, 20, 20}, {80, 80, 20, 20}, {90, 95, 40, 40}, {0, 50, 100, 50}}) {
        const BlockColours c = sample_block_colours(frame_view(f), x, y, w, h, 20);
        EXPECT_EQ(c.bg, "#325a82") << x << "," << y;
        EXPECT_EQ(c.fg, "#ffffff") << x << "," << y;
    }
}

TEST(SnapshotColours, TheRingIsTheGroundNotTheBlock) {
    // A red block on blue ground: the ring (3 px out at line height 9) sees the blue.
    Frame f = test::grey_frame(100, 60, 0);
    fill(f, 0, 0, 100, 60, {0, 0, 200});
    fill(f, 20, 20, 80, 40, {200, 0, 0});
    // The block is one solid red, yet it still counts as text, because its colour is compared with
    // the ring and not with other pixels of the block.
    const BlockColours c = sample_block_colours(frame_view(f), 20, 20, 60, 20, 9);
    EXPECT_EQ(c.bg, "#0000c8");
    EXPECT_EQ(c.fg, "#c80000");
}

// The first word that has letters keeps one capital whatever its length. Of the later words, those
// of four or more letters here go to lower case, and shorter ones only when they are small words
// such as A, TO, OF or THE; AM, END and NYC stay. Length is counted in letters, not bytes: ÉTÉ is
// three letters but five bytes in UTF-8.
TEST(SnapshotRecase, CapitalsTable) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"PRESS A TO CONTINUE", "Press a to continue"},
        {"GAME OVER", "Game over"},
        {"THE END OF THE WAR", "The END of the WAR"},
        {"MAP OF NYC", "Map of NYC"},
        {"I AM HERE", "I AM here"},
        {"OK!", "OK!"},                      // 3 characters
        {"Hello WORLD", "Hello WORLD"},      // has lower-case letters
        {"ÉCOLE ÉTÉ", "École ÉTÉ"},           // three letters, not a small word: kept
        {"GO  NOW", "Go  NOW"},              // two blanks stay two
        {"42 HP LEFT", "42 Hp left"},        // a word without letters leaves "first" on
        {"MAÑANA", "Mañana"},
        {"STRASSE ÀB", "Strasse ÀB"},
    };
    for (const Case& c : cases) EXPECT_EQ(recase_all_caps(c.in), c.out) << c.in;
}

// The default height of 20 agrees with the line height in the layouts below.
OcrWord word(std::string text, uint32_t x, uint32_t y, uint32_t w = 60, uint32_t h = 20) {
    return OcrWord{std::move(text), x, y, w, h, 0, 1.0};
}

TEST(SnapshotBlockStep, TextFiltersAndFractions) {
    const Frame f = test::grey_frame(400, 200, 30);
    const std::vector<OcrWord> words = {word("Continue", 40, 20),  word("playing", 110, 20),
                                        word("42", 40, 100, 30),   word("--", 300, 100, 30),
                                        word("Xrtpq", 40, 160),   word("Bvzkw", 110, 160)};
    // Each layout gives word indices, alignment, x, y, width, height, line count and line height,
    // in pixels. The indices point into words, so the order of that list matters.
    const std::vector<SnapshotBlockLayout> layouts = {
        {{0, 1}, "center", 40, 20, 130, 20, 2, 20},
        {{2}, "left", 40, 100, 30, 20, 1, 20},
        {{3}, "left", 300, 100, 30, 20, 1, 20},
        {{4, 5}, "left", 40, 160, 130, 20, 1, 20},
        {{}, "left", 0, 0, 0, 0, 0, 0},
    };
    const std::vector<SnapshotBlock> blocks = make_snapshot_blocks(frame_view(f), words, layouts);
    // An ASSERT, because blocks[0] is read next.
    ASSERT_EQ(blocks.size(), 1u) << "numbers, dashes, noise and an empty layout give no block";
    const SnapshotBlock& b = blocks[0];
    EXPECT_EQ(b.en, "Continue playing");
    EXPECT_TRUE(b.segs.empty());
    // Pixels become fractions of the 400 by 200 frame: x 40 / 400, y 20 / 200, width 130 / 400 =
    // 0.325, height 20 / 200. The line height is divided by the frame's height as well.
    EXPECT_DOUBLE_EQ(b.rect[0], 0.1);
    EXPECT_DOUBLE_EQ(b.rect[1], 0.1);
    EXPECT_DOUBLE_EQ(b.rect[2], 0.325);
    EXPECT_DOUBLE_EQ(b.rect[3], 0.1);
    EXPECT_DOUBLE_EQ(b.line_h, 0.1);
    // Both words stand on one row, yet the count is 2: it is taken from the layout and not worked
    // out again from the words.
    EXPECT_EQ(b.lines, 2u);
    EXPECT_EQ(b.align, "center");
    EXPECT_EQ(b.bg, "#1e1e1e");
}

// A block with no segments, which is how an untranslated block looks to the steps below.
SnapshotBlock block(std::string en) {
    SnapshotBlock b;
    b.en = std::move(en);
    return b;
}

TEST(SnapshotLocalPath, LooksUpAsReadThenReCased) {
    std::vector<std::string> asked;
    const SnapshotLookup lookup = [&](std::string_view en) -> std::optional<std::vector<Segment>> {
        // Every question is noted before it is answered, so asked shows the misses and the order
        // too. The view is copied into a string here.
        asked.emplace_back(en);
        if (en == "Press a to continue") return std::vector<Segment>{{"ادامه", std::nullopt}};
        if (en == "Map") return std::vector<Segment>{{"نقشه", std::string("#ff0000")}};
        return std::nullopt;
    };
    // One block for each way through: found only after re-casing, found as read, and never found.
    std::vector<SnapshotBlock> blocks = {block("PRESS A TO CONTINUE"), block("Map"), block("Nothing here")};
    // "Map" is asked once because a hit ends the search. "Nothing here" has lower-case letters, so
    // re-casing leaves it as it is and the same text is asked twice.
    translate_blocks_locally(blocks, lookup);
    EXPECT_EQ(asked, (std::vector<std::string>{"PRESS A TO CONTINUE", "Press a to continue", "Map", "Nothing here",
                                               "Nothing here"}))
        << "a block not found as read is looked up again, re-cased or not";
    EXPECT_EQ(blocks[0].segs, (std::vector<Segment>{{"ادامه", std::nullopt}}));
    EXPECT_EQ(blocks[1].segs, (std::vector<Segment>{{"نقشه", std::string("#ff0000")}})) << "stored styles kept";
    EXPECT_TRUE(blocks[2].segs.empty());
}

TEST(SnapshotLocalPath, OnlyReviewedEntriesUnderTheLock) {
    Guarded<TranslationMemory> memory;
    memory.with([](TranslationMemory& m) {
        m.lang = "fa";
        // The key is given twice, once as the place in the memory and once inside the entry; both
        // come from memory_key so that they agree.
        memory_put(m, memory_key("Game over"), Entry{memory_key("Game over"), "بازی تمام شد", "reviewed"});
        memory_put(m, memory_key("New game"), Entry{memory_key("New game"), "بازی جدید", "deepl"});
    });
    // Asked in capitals but stored as "Game over": the difference in case must not hide the entry.
    // The stored text comes back as one segment without a style.
    EXPECT_EQ(reviewed_memory_lookup(memory, "fa", "GAME OVER"), (std::vector<Segment>{{"بازی تمام شد", std::nullopt}}));
    EXPECT_EQ(reviewed_memory_lookup(memory, "fa", "New game"), std::nullopt) << "a service's entry is not used";
    EXPECT_EQ(reviewed_memory_lookup(memory, "fa", "Load game"), std::nullopt);
}

TEST(SnapshotKeptBlocks, BlankTranslationsGo) {
    std::vector<SnapshotBlock> blocks = {block("a"), block("b"), block("c"), block("d")};
    blocks[0].segs = {{"ترجمه", std::nullopt}};
    // No-break and ideographic spaces count as blank, and a style on an empty text does not make
    // it a translation.
    blocks[1].segs = {{" \u00a0\u3000 ", std::nullopt}, {"", std::string("icon:a")}};
    // One segment with visible text is enough to keep a block, even after an empty one. Block "c"
    // has no segments at all and goes too.
    blocks[3].segs = {{"", std::nullopt}, {"x", std::nullopt}};
    const std::vector<SnapshotBlock> kept = keep_translated_blocks(blocks);
    // The blocks that stay keep their order.
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].en, "a");
    EXPECT_EQ(kept[1].en, "d");
}

}  // namespace
}  // namespace quorin
