/*
 * Tables of inputs and results for the text helpers of an engine step: folding and trimming words,
 * spotting clock times, putting words into lines, numbering placeholders, and joining the rows of
 * one speaker by their brightness in a drawn picture.
 */
#include "core/engine/step_helpers.h"

#include <gtest/gtest.h>

#include "tests/ocr2/picture_kit.h"

namespace quorin {
namespace {

using Strings = std::vector<std::string>;

TEST(StepHelpers, Folding) {
    EXPECT_EQ(fold_alnum_lower("Hello, World 42!"), "helloworld42");
    EXPECT_EQ(fold_alnum_lower("ÉTÉ — déjà"), "étédéjà");
    EXPECT_EQ(folded_words("  Hello, World 42! ... "), (Strings{"hello", "world", "42"}));
    std::set<std::string, std::less<>> set;
    // Trimming keeps the case. "--" has nothing left and is skipped, and so is the single letter
    // left of "a...".
    insert_trimmed_words("(OK) a... -- Go!", set);
    EXPECT_EQ(set, (std::set<std::string, std::less<>>{"OK", "Go"}));
}

TEST(StepHelpers, ClockTimes) {
    struct Case {
        const char* word;
        bool clock;
    };
    // Naming Case in the first element lets the compiler deduce the braced list's type for the
    // others.
    for (const Case& c : {Case{"9:41", true}, {"(12:05)", true}, {"12:05,", true}, {"00:00", true}, {"1:2", false},
                          {"123:45", false}, {"1:23:45", false}, {"12:34:56", false}, {"12:3a", false}, {":12", false},
                          {"12", false}, {"", false}})
        EXPECT_EQ(is_clock_time(c.word), c.clock) << c.word;
    EXPECT_EQ(drop_clock_times({"Meet", "at", "9:30", "or", "12:05", "1:2", "123:45"}),
              (Strings{"Meet", "at", "or", "1:2", "123:45"}));
}

TEST(StepHelpers, LineTextsAndPlaceholders) {
    const std::vector<OcrWord> words = {{"Where", 0, 0, 50, 20, 0}, {"now?", 60, 0, 40, 20, 0},
                                        {"Right", 0, 30, 50, 20, 2}, {"here.", 60, 30, 50, 20, 2}};
    EXPECT_EQ(line_count(words), 3u);
    EXPECT_EQ(line_texts(words, 0, line_count(words)), (Strings{"Where now?", "", "Right here."}));
    EXPECT_EQ(line_count({}), 0u);

    std::string text = "{1}";
    append_placeholders(text, 2, 4);
    EXPECT_EQ(text, "{1}{2}{3}{4}");
    // A first number above the last appends nothing.
    append_placeholders(text, 3, 2);
    EXPECT_EQ(text, "{1}{2}{3}{4}");
}

TEST(StepHelpers, AccentedLetters) {
    // One accented letter, as in "Café", is not enough; this text has three.
    EXPECT_TRUE(count_accented_letters("Ça été"));
    EXPECT_FALSE(count_accented_letters("Café au lait"));
    EXPECT_FALSE(count_accented_letters("— ×÷"));  // symbols in the range are no letters
}

TEST(StepHelpers, SpeakerSegmentsJoinTheirFollowingRows) {
    // Three rows; the first and the third begin a speaker's line. The middle row
    // is as bright as the first (joined) or much dimmer (kept apart).
    auto sketch = [](Rgba middle) {
        test::Sketch s(600, 120, test::kBlack);
        s.word("MAYA:", 10, 5, 60, 24, test::kWhite, true, 0).word("Let's", 80, 5, 60, 24, test::kWhite, true, 0);
        s.word("go.", 150, 5, 40, 24, test::kWhite, true, 0);
        s.word("Now.", 10, 45, 60, 24, middle, true, 1);
        s.word("OWEN:", 10, 85, 60, 24, test::kWhite, true, 2).word("Wait.", 80, 85, 60, 24, test::kWhite, true, 2);
        return s;
    };
    auto texts = [](const std::vector<TextSegment>& segments) {
        Strings out;
        for (const auto& s : segments) out.push_back(s.text);
        return out;
    };
    auto same = sketch(test::kWhite);
    EXPECT_EQ(texts(merge_speaker_segments(same.pic, same.words)), (Strings{"MAYA: Let's go. Now.", "OWEN: Wait."}));
    // At 150 against 255 the middle row stays a segment of its own, and "OWEN:" begins another,
    // which makes three.
    auto dim = sketch(Rgba{150, 150, 150, 255});
    EXPECT_EQ(merge_speaker_segments(dim.pic, dim.words).size(), 3u);
}

}  // namespace
}  // namespace quorin
