/*
 * Checks the text shape predicates and the folding helpers against sample strings. The predicate
 * tests pass a function and a table of texts with expected answers to expect_all, while the
 * folding test compares whole result strings.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/ocr/text_shape.h"

namespace quorin {
namespace {

struct Check {
    std::string text;
    bool want;
};

void expect_all(bool (*test)(std::string_view), const std::vector<Check>& cases) {
    // EXPECT_EQ lets the loop go on after a failure, and the quotes make empty or padded text
    // visible.
    for (const auto& c : cases) EXPECT_EQ(test(c.text), c.want) << "«" << c.text << "»";
}

TEST(TextShape, MostlyCapitals) {
    // «GO GO GO» fails with six capitals while «ÉCOLE» passes with five, so their number alone
    // does not decide.
    expect_all(is_mostly_capitals, {{"HELLO WORLD", true}, {"GO GO GO", false}, {"ABC", false}, {"ÉCOLE", true},
                                    {"ABCd", false}, {"", false}});
}

TEST(TextShape, ShortCapsLabel) {
    expect_all(is_short_caps_label, {{"HP", true}, {"XP BOOST", true}, {"R2", true}, {"LV 5", true},
                                     {"ITEMS 100", true}, {"OK", false}, {"GAME OVER", false}, {"Hp", false},
                                     {"A B C", false}, {"ABCDEFGHIJ", false}, {"", false}, {"  HP  ", true},
                                     {"H-P", false}});
}

TEST(TextShape, LooksLikeSentence) {
    // A closing bracket, quote or spaces may follow the end mark; without a mark, five words pass
    // but five numbers do not.
    expect_all(looks_like_sentence, {{"Let's go.", true}, {"(Yes.)", true}, {"Then stop!\"", true},
                                     {"Let's go", false}, {"one two three four five", true}, {"1 2 3 4 5", false},
                                     {"Wait…", true}, {"", false}, {"Really? '  ", true}});
}

TEST(TextShape, AccentsOrDottedWords) {
    // × and ÷ sit among the accented letters in Latin-1 but must not count as accents.
    expect_all(has_accents_or_dotted_words,
               {{"Hé, très bien", true}, {"Où est-il", false}, {"see file.txt and notes.md", true},
                {"e.g. this", false}, {"A.B and C.D", false}, {"× ÷ signs", false}, {"plain text", false}});
}

TEST(TextShape, ButtonPrompt) {
    expect_all(is_button_prompt_text, {{"BACK", true}, {"[X] BACK", true}, {"A SELECT", true}, {"L2 ZOOM", true},
                                       {"HOLD [A] SKIP", true}, {"⟦1⟧ CONFIRM", true}, {"A", false}, {"[X]", false},
                                       {"Back", false}, {"PRESS X TO CONTINUE", false}, {"", false},
                                       {"{R1} TOUCHPAD", true}, {"- BACK -", true}});
}

TEST(TextShape, Folding) {
    // Matching ignores case, spaces and digits, yet ñ keeps its tilde.
    EXPECT_EQ(fold_text_for_match("Café Menu 2"), "cafemenu");
    EXPECT_EQ(fold_text_for_match("Ñandú"), "ñandu");
    EXPECT_EQ(fold_latin_accents("àáâäå èéêë ìíï òóôö ùúü"), "aaaaa eeee iii oooo uuu");
    EXPECT_EQ(fold_latin_accents("ã æ ç î ñ õ ø û É"), "ã æ ç î ñ õ ø û É");
}

}  // namespace
}  // namespace quorin
