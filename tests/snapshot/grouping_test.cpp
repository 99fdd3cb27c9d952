// Word boxes into lines and lines into blocks, with the cases that decide
// where a line or a block ends.
#include <gtest/gtest.h>

#include "core/snapshot/grouping.h"

namespace quorin {
namespace {

// All words carry the same text, so only the geometry can decide the grouping.
OcrWord box(uint32_t x, uint32_t y, uint32_t w, uint32_t h) { return OcrWord{"w", x, y, w, h, 0, 1.0}; }

// Blocks as the word indices of each, in order.
std::vector<std::vector<size_t>> block_words(const std::vector<OcrWord>& words) {
    // Keeps the order of the blocks and of the words within each, since both are part of what is
    // tested.
    std::vector<std::vector<size_t>> out;
    for (const SnapshotBlockLayout& b : group_snapshot_blocks(words)) out.push_back(b.words);
    return out;
}

using Blocks = std::vector<std::vector<size_t>>;

TEST(SnapshotGrouping, WordsIntoLinesAndBlocks) {
    // The figures are gaps, not positions. Words: 85 - 40 = 45 px joins at height 20, 95 - 40 = 55
    // does not. Lines: the second starts at 36, so 36 - 20 = 16 px or 0.8 of a height joins, while
    // 38 - 20 = 18 px or 0.9 does not. In the merging case the outer words are 60 px apart, too
    // far by themselves, but the middle one is 10 px from each and ties them together.
    struct Case {
        const char* what;
        std::vector<OcrWord> words;
        Blocks want;
    } cases[] = {
        {"no words", {}, {}},
        {"only words of no height", {box(0, 0, 10, 0), box(50, 0, 10, 0)}, {}},
        {"a word of no height belongs to no block", {box(0, 0, 30, 20), box(40, 0, 10, 0)}, {{0}}},
        {"45 px apart at height 20: one line", {box(0, 0, 40, 20), box(85, 0, 40, 20)}, {{0, 1}}},
        {"55 px apart: two lines, two blocks", {box(0, 0, 40, 20), box(95, 0, 40, 20)}, {{0}, {1}}},
        {"heights 20 and 10 never share a line", {box(0, 0, 40, 20), box(41, 5, 40, 10)}, {{0}, {1}}},
        {"a word between two of a row first joins one, then the lines merge",
         {box(0, 100, 40, 20), box(100, 100, 40, 20), box(50, 104, 40, 20)},
         {{0, 2, 1}}},
        {"words within a line in x order whatever the input order",
         {box(100, 0, 40, 20), box(0, 2, 40, 20), box(50, 1, 40, 20)},
         {{1, 2, 0}}},
        {"0.9 of a line height below: a new block", {box(0, 0, 200, 20), box(0, 38, 200, 20)}, {{0}, {1}}},
        {"0.8 of a line height below: the same block", {box(0, 0, 200, 20), box(0, 36, 200, 20)}, {{0, 1}}},
        {"lines far apart to the side: two blocks", {box(0, 0, 100, 20), box(500, 24, 100, 20)}, {{0}, {1}}},
        {"blocks by the top of their first line, then left",
         {box(600, 200, 100, 20), box(0, 200, 100, 20), box(300, 0, 100, 20)},
         {{2}, {1}, {0}}},
    };
    for (const Case& c : cases) EXPECT_EQ(block_words(c.words), c.want) << c.what;
}

TEST(SnapshotGrouping, OverlapAndGapLimits) {
    // 0.3 of the last line's height above its bottom still joins (the lines then
    // overlap by 6 px of 20: less than half, so they are no single line).
    std::vector<OcrWord> up = {box(0, 0, 200, 20), box(0, 14, 200, 20)};
    // The second line starts at 14, which is 6 px or 0.3 * 20 above the first one's bottom.
    ASSERT_EQ(block_words(up), (Blocks{{0, 1}}));
    // The word list would read the same if both words had become one line; only the count tells
    // the two results apart.
    EXPECT_EQ(group_snapshot_blocks(up)[0].lines, 2u);
    // A line whose height differs by more than 1.35 starts a block of its own.
    EXPECT_EQ(block_words({box(0, 0, 200, 20), box(0, 24, 200, 28)}), (Blocks{{0}, {1}}));
    // 27 / 20 is exactly 1.35 and still joins, so the limit itself is allowed; 28 / 20 = 1.4 is
    // past it.
    EXPECT_EQ(block_words({box(0, 0, 200, 20), box(0, 24, 200, 27)}), (Blocks{{0, 1}}));
}

TEST(SnapshotGrouping, OneWordIsOneLeftBlockOfItsOwnBox) {
    const std::vector<SnapshotBlockLayout> b = group_snapshot_blocks({box(12, 30, 70, 18)});
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].x, 12u);
    EXPECT_EQ(b[0].y, 30u);
    EXPECT_EQ(b[0].w, 70u);
    EXPECT_EQ(b[0].h, 18u);
    EXPECT_EQ(b[0].lines, 1u);
    EXPECT_EQ(b[0].line_h, 18u);
    // A single line fits left and centred alignment equally well, and the tie goes to left.
    EXPECT_EQ(b[0].align, "left");
}

// Takes right and bottom edges, unlike box(), which takes a width and a height. The word list
// stays empty because these tests look at edges only.
WordLine line(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) { return WordLine{{}, left, top, right, bottom}; }

// Alignment compares how far the left edges spread with how far the centres do. In the first case
// the left edges differ by 40 and the centres, both 200, by 0: centred. In the third they differ
// by 4 and by 2, and a lead of 2 is too small. The line height is the middle one of the sorted
// heights, the upper of the two when their number is even: 18 and 22 give 22.
TEST(SnapshotGrouping, AlignmentAndLineHeight) {
    struct Case {
        const char* what;
        std::vector<WordLine> paragraph;
        std::string align;
        uint32_t line_h;
    } cases[] = {
        {"a centred title over a shorter line", {line(100, 0, 300, 20), line(140, 24, 260, 44)}, "center", 20},
        {"the same left edge, any widths", {line(100, 0, 300, 20), line(100, 24, 180, 44)}, "left", 20},
        {"left spread 2 more than the centre spread is not enough",
         {line(100, 0, 300, 20), line(104, 24, 300, 44)}, "left", 20},
        {"two lines 18 and 22 high: the upper middle", {line(0, 0, 100, 18), line(0, 20, 100, 42)}, "left", 22},
        {"three lines 24, 18 and 20 high", {line(0, 0, 100, 24), line(0, 26, 100, 44), line(0, 46, 100, 66)}, "left", 20},
    };
    for (const Case& c : cases) {
        const SnapshotBlockLayout b = align_snapshot_text(c.paragraph);
        EXPECT_EQ(b.align, c.align) << c.what;
        EXPECT_EQ(b.line_h, c.line_h) << c.what;
        EXPECT_EQ(b.lines, c.paragraph.size()) << c.what;
    }
    // The box is the union of the lines and does not depend on their order: the lower line comes
    // first here, yet y is 0, the width is 300 - 100 and the height is 44 - 0.
    const SnapshotBlockLayout b = align_snapshot_text({line(140, 24, 260, 44), line(100, 0, 300, 20)});
    EXPECT_EQ(b.x, 100u);
    EXPECT_EQ(b.y, 0u);
    EXPECT_EQ(b.w, 200u);
    EXPECT_EQ(b.h, 44u);
}

TEST(SnapshotGrouping, ParagraphWordsFollowItsLines) {
    // Two lines of two words each; the second line's words given first.
    std::vector<OcrWord> words = {box(60, 24, 50, 20), box(0, 24, 50, 20), box(60, 0, 50, 20), box(0, 0, 50, 20)};
    // Reading order, top line first and left to right within each: 3 and 2 are the upper line, 1
    // and 0 the lower.
    EXPECT_EQ(block_words(words), (Blocks{{3, 2, 1, 0}}));
}

}  // namespace
}  // namespace quorin
