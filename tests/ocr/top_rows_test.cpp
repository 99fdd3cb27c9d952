#include <gtest/gtest.h>

#include "core/ocr/top_rows.h"
#include "tests/ocr/ocr_test_util.h"

namespace quorin {
namespace {

using test::ocr_word;

TEST(TopRows, RowSpanBoundary) {
    // The top word spans rows 10 … 30; centres exactly at 30 belong to the row, at 31 not.
    const std::vector<OcrWord> words = {ocr_word("low", 50, 21, 10, 20), ocr_word("top", 20, 10, 10, 20),
                                        ocr_word("edge", 5, 20, 10, 20), ocr_word("out", 0, 22, 10, 18)};
    const WordRefs row = top_row_words(words);
    ASSERT_EQ(row.size(), 2u);
    EXPECT_EQ(row[0]->text, "edge");  // ordered by x
    EXPECT_EQ(row[1]->text, "top");
    EXPECT_TRUE(top_row_words({}).empty());
}

TEST(TopRows, FirstOfEqualCentresSetsTheSpan) {
    // Both centres are 20; the first sets the span 15 … 25, which leaves out «c» (centre 26).
    const std::vector<OcrWord> words = {ocr_word("a", 10, 15, 10, 10), ocr_word("b", 0, 0, 10, 40),
                                        ocr_word("c", 20, 22, 10, 8)};
    const WordRefs row = top_row_words(words);
    ASSERT_EQ(row.size(), 2u);
    EXPECT_EQ(row[0]->text, "b");
    EXPECT_EQ(row[1]->text, "a");
}

TEST(TopRows, SpeakerTagOfTopRow) {
    const std::vector<OcrWord> words = {ocr_word("there", 200, 52, 50, 20, 1), ocr_word("Jane:", 60, 12, 50, 22),
                                        ocr_word("Mary", 0, 10, 50, 20), ocr_word("Hi", 120, 10, 20, 20)};
    const auto tag = top_row_speaker_tag(words);
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->text, "Mary Jane:");
    EXPECT_EQ(tag->word_count, 2u);
    EXPECT_EQ(tag->tag_rect, (PixelRect{0, 10, 110, 24}));
    EXPECT_FALSE(top_row_speaker_tag({ocr_word("no", 0, 0), ocr_word("tag", 20, 0)}));
}

}  // namespace
}  // namespace quorin
