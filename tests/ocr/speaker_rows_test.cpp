/*
 * Checks how a speaker's name is found at the start of the top row of recognized words. The tests
 * go from the parts to the whole: one word as a tag, a tag spread over leading words, dash words,
 * the choice of the top row, and last top_row_speaker_tag, which joins them. Row choice works on
 * vertical centres and gives the words back from left to right, whatever their input order.
 */
#include <gtest/gtest.h>

#include "core/ocr/speaker_tags.h"
#include "core/ocr/top_rows.h"
#include "tests/ocr/ocr_test_util.h"

namespace quorin {
namespace {

using test::ocr_word;

TEST(SpeakerTags, OneWordTag) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"JOHN:", "JOHN"}, {"John:", "John"}, {"O'Neil:", "O'Neil"}, {"Dr.:", "Dr."}, {"Jean-Luc:", "Jean-Luc"},
        {"A:", std::nullopt}, {":", std::nullopt}, {"john:", std::nullopt}, {"JOHN", std::nullopt},
        {"R2D2:", std::nullopt}, {"Élise:", std::nullopt}, {"A:B:", std::nullopt}, {"", std::nullopt},
    };
    // The name comes back without its colon. One letter, a small first letter, a digit, an inner
    // colon or a missing colon each give no name.
    for (const auto& [word, want] : cases) {
        const auto got = speaker_tag_name(word);
        EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, want) << word;
    }
}

TEST(SpeakerTags, LeadingWords) {
    using W = std::vector<std::string>;
    // The number is how many leading words the tag takes up, with a separate dash counted too:
    // "CAPTAIN", "-", "PRICE:" gives 3.
    const std::pair<W, std::optional<size_t>> cases[] = {
        {{"JOHN:", "Hello"}, 1},
        {{"Mary", "Jane:", "Hi"}, 2},
        {{"Mary", "-Jane:"}, 2},  // the leading dash of the second word is trimmed
        {{"CAPTAIN", "-", "PRICE:", "Move"}, 3},
        {{"CAPTAIN", "-", "PRICE"}, std::nullopt},
        {{"hello", "Jane:"}, std::nullopt},
        {{"Mary", "Jane", "Smith:"}, std::nullopt},
        {{}, std::nullopt},
        {{"Mary", ".Jane:"}, std::nullopt},  // a full stop is not trimmed
    };
    for (const auto& [words, want] : cases) EXPECT_EQ(find_speaker_tag_words(words), want) << words.size();
}

TEST(SpeakerTags, DashWord) {
    EXPECT_TRUE(is_dash_word("-"));
    EXPECT_TRUE(is_dash_word("—"));
    EXPECT_TRUE(is_dash_word("--"));
    EXPECT_FALSE(is_dash_word(""));
    EXPECT_FALSE(is_dash_word("-a"));
}

TEST(TopRows, RowSpanBoundary) {
    // The top word spans rows 10 … 30; centres exactly at 30 belong to the row, at 31 not.
    const std::vector<OcrWord> words = {ocr_word("low", 50, 21, 10, 20), ocr_word("top", 20, 10, 10, 20),
                                        ocr_word("edge", 5, 20, 10, 20), ocr_word("out", 0, 22, 10, 18)};
    // The centres are low 31, top 20, edge 30 and out 31, so only edge and top fall within 10 …
    // 30.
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
    // The top word is the one with the smallest centre, not the smallest y. If b won by its y of
    // 0, its span 0 … 40 would take in c as well.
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
    // The rectangle is the union of the two tag words and leaves out "Hi". Right edge: 60 + 50 =
    // 110. Bottom: the larger of 10 + 20 and 12 + 22, so 34, and 34 - 10 gives the height 24.
    EXPECT_EQ(tag->tag_rect, (PixelRect{0, 10, 110, 24}));
    // A row without a tag gives an empty result, here because no word ends in a colon.
    EXPECT_FALSE(top_row_speaker_tag({ocr_word("no", 0, 0), ocr_word("tag", 20, 0)}));
}

}  // namespace
}  // namespace quorin
