#include <gtest/gtest.h>

#include "core/ocr/boxed_block.h"
#include "tests/ocr/ocr_test_util.h"

namespace quorin {
namespace {

using test::texts_of;
using Words = std::vector<OcrWord>;
using Texts = std::vector<std::string>;

// Anchor (50, 40), width 200; words 20 high, so L = 20.
constexpr BoxAnchor kAnchor{50, 40, 200};

OcrWord w(std::string text, uint32_t x, uint32_t y, uint32_t width = 60, uint32_t h = 20) {
    return OcrWord{std::move(text), x, y, width, h, 77, 1.0};
}

std::vector<uint32_t> lines_of(const Words& words) {
    std::vector<uint32_t> out;
    for (const auto& x : words) out.push_back(x.line);
    return out;
}

TEST(BoxedTextBlock, OneWordAtTheAnchor) {
    EXPECT_EQ(find_boxed_text_block({}, kAnchor), std::nullopt);
    const auto b = find_boxed_text_block({w("Help", 50, 40, 100)}, kAnchor);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->x, 50u);
    EXPECT_EQ(b->y, 40u);
    EXPECT_EQ(b->w, 150u + 20 - 50);    // word right + L − anchor x
    EXPECT_EQ(b->h, 60u + 9 - 40);      // bottom + 9 L / 20 − anchor y
    EXPECT_EQ(b->words[0].line, 0u);
    // A low word counts as 6 high; the width is capped by the anchor's.
    const auto low = find_boxed_text_block({w("Help", 50, 40, 100, 4)}, kAnchor);
    ASSERT_TRUE(low);
    EXPECT_EQ(low->w, 150u + 6 - 50);
    EXPECT_EQ(low->h, 44u + 2 - 40);
    const auto wide = find_boxed_text_block({w("Help", 50, 40, 215)}, kAnchor);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->w, 200u);
}

TEST(BoxedTextBlock, WhichRowsFormTheBlock) {
    struct Case {
        const char* name;
        Words words;
        Texts texts;  // empty: no block
    } cases[] = {
        {"three rows 25 apart", {w("one", 50, 40), w("two", 50, 65), w("three", 50, 90)}, {"one", "two", "three"}},
        {"start row 1 px left of the anchor", {w("one", 49, 40)}, {}},
        {"following row 1 px left of the anchor", {w("one", 50, 40), w("two", 49, 65)}, {"one"}},
        {"following row 3 L right of the anchor", {w("one", 50, 40), w("two", 110, 65)}, {"one", "two"}},
        {"following row further right", {w("one", 50, 40), w("two", 111, 65)}, {"one"}},
        {"start row too wide: the next is tried", {w("wide", 50, 40, 221), w("two", 50, 65), w("three", 50, 90)},
         {"two", "three"}},
        {"a following row too wide ends the block", {w("one", 50, 40), w("wide", 50, 65, 221), w("three", 50, 90)},
         {"one"}},
        {"right edge at anchor x + w + L", {w("one", 50, 40, 220)}, {"one"}},
        {"top 2 L below the anchor", {w("one", 50, 80)}, {"one"}},
        {"top further below", {w("one", 50, 81)}, {}},
        {"top above the anchor", {w("one", 50, 39)}, {}},
        {"rows closer than L", {w("one", 50, 40), w("two", 50, 59)}, {"one"}},
        {"rows L apart", {w("one", 50, 40), w("two", 50, 60)}, {"one", "two"}},
        {"rows 2 L apart", {w("one", 50, 40), w("two", 50, 80)}, {"one", "two"}},
        {"rows further apart", {w("one", 50, 40), w("two", 50, 81)}, {"one"}},
        {"a row above the start row stays out", {w("above", 50, 15), w("one", 50, 40), w("two", 50, 65)},
         {"one", "two"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto b = find_boxed_text_block(c.words, kAnchor);
        ASSERT_EQ(b.has_value(), !c.texts.empty());
        if (b) {
            EXPECT_EQ(texts_of(b->words), c.texts);
        }
    }
}

TEST(BoxedTextBlock, RowsAndRectangle) {
    // Words of a row given right to left come out left to right; a word whose centre
    // lies within L / 2 of the row's first belongs to it.
    const Words words = {w("here", 160, 45, 80), w("two", 50, 65), w("Come", 50, 40), w("now", 100, 90)};
    const auto b = find_boxed_text_block(words, kAnchor);
    ASSERT_TRUE(b);
    EXPECT_EQ(texts_of(b->words), (Texts{"Come", "here", "two", "now"}));
    EXPECT_EQ(lines_of(b->words), (std::vector<uint32_t>{0, 0, 1, 2}));
    EXPECT_EQ(b->w, 200u);            // 220 + 20 − 50 capped at the anchor width
    EXPECT_EQ(b->h, 110u + 9 - 40);   // grows with the lowest row, past any border
}

TEST(BoxedTextBlock, LineHeightPercentile) {
    // One row; one word 30 high among ten (index 9) sets L, among twenty (index 18) not.
    for (size_t n : {10u, 20u}) {
        SCOPED_TRACE(n);
        Words words;
        for (size_t i = 0; i < n; ++i) words.push_back(w("w", 50 + 5 * static_cast<uint32_t>(i), i == 0 ? 35 : 40, 5, i == 0 ? 30 : 20));
        const auto b = find_boxed_text_block(words, BoxAnchor{50, 35, 1000});
        ASSERT_TRUE(b);
        const uint32_t right = 50 + 5 * static_cast<uint32_t>(n);
        EXPECT_EQ(b->w, right + (n == 10 ? 30 : 20) - 50);
    }
}

}  // namespace
}  // namespace quorin
