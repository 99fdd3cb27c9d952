/*
 * Checks how words are grouped into text blocks from their boxes and engine lines alone, without a
 * picture. Each case builds its words row by row, joins the rows with + and compares the blocks'
 * texts in order. Words that all stack into one block give an empty result, so many cases add a
 * distant "Next block" row to make the grouping visible.
 */
#include <gtest/gtest.h>

#include "core/ocr/row_blocks.h"

namespace quorin {
namespace {

using Words = std::vector<OcrWord>;
using Segs = std::vector<TextSegment>;

// A row of one engine line at (x, top), words 20 high (L 20), 60 px a word.
Words row(uint32_t line, uint32_t x, uint32_t top, std::vector<std::string> texts, uint32_t h = 20) {
    // Words start 70 px apart, which leaves a 10 px gap, and share one top, height and engine
    // line.
    Words out;
    for (auto& t : texts) {
        out.push_back(OcrWord{std::move(t), x, top, 60, h, line, 1.0});
        x += 70;
    }
    return out;
}
// The left side is taken by value and appended to, so the words keep the order in which the rows
// are written; cases use this to pass rows out of order.
Words operator+(Words a, const Words& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Each expected block has weight 1.0, as there is no brightness to weigh it by.
Segs segs(std::vector<std::string> texts) {
    Segs out;
    for (auto& t : texts) out.push_back({std::move(t), 1.0});
    return out;
}

// With L 20 the limits are 50 px between left edges and 15 px between rows. Left edges 10 and 59
// stack, 10 and 60 do not. A first row ending at 30 is joined by one starting at 44 but not at 45.
// In the alternating case "Left two" lies 10 px under "Left one", yet stays apart because a
// right-hand row comes between them in top order.
TEST(RowBlocks, Grouping) {
    struct Case {
        const char* name;
        Words words;
        Segs out;
    } cases[] = {
        {"one word", row(0, 10, 10, {"Hello"}), {}},
        {"one row", row(0, 10, 10, {"Hello", "there"}), {}},
        {"rows that stack into one block", row(0, 10, 10, {"Hello", "there"}) + row(1, 20, 34, {"my", "friend"}), {}},
        {"paragraphs side by side, rows alternating: a block per row",
         row(0, 10, 10, {"Left", "one"}) + row(1, 300, 15, {"Right", "one"}) + row(2, 10, 40, {"Left", "two"}) +
             row(3, 300, 45, {"Right", "two"}),
         segs({"Left one", "Right one", "Left two", "Right two"})},
        {"paragraphs one after the other in top order",
         row(0, 10, 10, {"Left", "one"}) + row(1, 10, 40, {"Left", "two"}) + row(2, 300, 70, {"Right", "one"}) +
             row(3, 300, 100, {"Right", "two"}),
         segs({"Left one Left two", "Right one Right two"})},
        {"left edges under 2.5 L apart stack", row(0, 10, 10, {"Hello", "there"}) + row(1, 59, 40, {"my", "friend"}) +
                                                   row(2, 10, 200, {"Next", "block"}),
         segs({"Hello there my friend", "Next block"})},
        {"left edges 2.5 L apart do not", row(0, 10, 10, {"Hello", "there"}) + row(1, 60, 40, {"my", "friend"}) +
                                              row(2, 10, 200, {"Next", "block"}),
         segs({"Hello there", "my friend", "Next block"})},
        {"a row 0.75 L below the block opens one", row(0, 10, 10, {"Hello", "there"}) +
                                                        row(1, 10, 45, {"my", "friend"}) +
                                                        row(2, 10, 200, {"Next", "block"}),
         segs({"Hello there", "my friend", "Next block"})},
        {"a row less than that below joins", row(0, 10, 10, {"Hello", "there"}) + row(1, 10, 44, {"my", "friend"}) +
                                                 row(2, 10, 200, {"Next", "block"}),
         segs({"Hello there my friend", "Next block"})},
        {"a block whose text comes out empty is dropped", row(0, 10, 10, {"Hello", "there"}) + row(1, 10, 200, {"ab"}),
         segs({"Hello there"})},
        {"rows sorted by top; a row's words by x",
         row(2, 10, 200, {"Next", "block"}) + Words{{"there", 80, 10, 60, 20, 5, 1.0}, {"Hello", 10, 12, 60, 20, 5, 1.0}},
         segs({"Hello there", "Next block"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(group_rows_into_blocks(c.words), c.out);
    }
}

TEST(RowBlocks, OneLineValueIsOneRow) {
    // Words of line 0 far apart are one row with the left edge of its leftmost word;
    // line 1 stacks under it at the same left edge.
    const Words words = row(0, 600, 10, {"there"}) + row(1, 10, 34, {"my", "friend"}) + row(0, 10, 10, {"Hello"}) +
                        row(2, 300, 300, {"Next", "block"});
    EXPECT_EQ(group_rows_into_blocks(words), segs({"Hello there my friend", "Next block"}));
}

TEST(RowBlocks, SmallWordsCountAsFourHigh) {
    // Words 3 high: L is 4, so left edges 8 apart (under 2.5 × 4) still stack.
    const Words words = row(0, 10, 10, {"Hello", "there"}, 3) + row(1, 18, 13, {"my", "friend"}, 3) +
                        row(2, 10, 100, {"Next", "block"}, 3);
    // With L at the real height of 3 the limit would be 7.5, and the second row, 8 px to the
    // right, would open its own block.
    EXPECT_EQ(group_rows_into_blocks(words), segs({"Hello there my friend", "Next block"}));
}

}  // namespace
}  // namespace quorin
