/*
 * Checks how a line of game text finds its translation in a phrase book. Text is folded into a key
 * with numbered slots, the key is scored against the templates by edit distance, and the icons of
 * the line are put into the chosen translation. Templates are filed for one game and language with
 * replace, which has to come before apply. The last test goes through the free functions, which
 * share one book across calls, so it empties that book when done.
 */
#include <gtest/gtest.h>

#include "core/phrasebook/phrasebook.h"

namespace quorin {
namespace {

const std::optional<std::string> none;
using Segs = std::vector<Segment>;

// Slots are numbered by position, so ⟦2⟧ alone becomes {1} and an empty ⟦⟧ still counts. An
// opening mark that is never closed is just dropped, giving "a1b". A plus sign and the ASCII
// apostrophe are kept.
TEST(PhraseKey, Table) {
    struct Case {
        const char* text;
        const char* key;
    } cases[] = {
        {"Press \u27E61\u27E7 to continue.", "press {1} to continue"},
        {"Hold \u27E62\u27E7 to run", "hold {1} to run"},
        {"PRESS \u27E61\u27E7 TO CONTINUE!!", "press {1} to continue"},
        {"(\u27E69\u27E7) or \u27E6\u27E7", "{1} or {2}"},
        {"C++ isn't hard - really", "c++ isn't hard really"},
        {"don\u2019t", "dont"},
        {"a\u27E61b", "a1b"},
        {"...  !!", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(phrasebook_key(c.text), c.key) << c.text;
}

// The score is 1 minus the edits divided by the longer length: one edit in "abcd" gives 0.75. The
// two Arabic words share one of their two characters and score 0.5; counted in bytes, one of four
// would differ and give 0.75.
TEST(PhraseScore, EditDistanceOverCharacters) {
    EXPECT_EQ(phrasebook_score("abc", "abc"), 1.0);
    EXPECT_EQ(phrasebook_score("", "abc"), 0.0);
    EXPECT_DOUBLE_EQ(phrasebook_score("abcd", "abed"), 0.75);
    EXPECT_DOUBLE_EQ(phrasebook_score("\u0627\u0628", "\u0627\u062a"), 0.5);  // characters, not bytes
}

class PhraseBookApply : public ::testing::Test {
protected:
    PhraseBook book;
    // Passes one icon and writes a styled segment as its style in brackets, so that a filled slot
    // shows up in the string.
    std::optional<std::string> text(std::string_view line, std::string_view lang = "fa") {
        auto segs = book.apply("gta6", lang, line, {"cross"});
        if (!segs) return std::nullopt;
        std::string out;
        for (const Segment& s : *segs) out += s.style ? "[" + *s.style + "]" : s.text;
        return out;
    }
};

// An empty {} in a template is a slot like any other, and the line's slot may carry any number,
// but both must have the same number of slots.
TEST_F(PhraseBookApply, SlotsMustMatch) {
    book.replace("gta6", "fa", {{"Press {} to continue", "T \u27E61\u27E7"}});
    EXPECT_EQ(text("Press \u27E61\u27E7 to continue."), "T [icon:cross]");
    EXPECT_EQ(text("PRESS \u27E63\u27E7 TO CONTINUE!!"), "T [icon:cross]");
    EXPECT_EQ(text("Press to continue"), std::nullopt);
    EXPECT_EQ(text("Press \u27E61\u27E7 \u27E62\u27E7 to continue"), std::nullopt);
}

// Here spaces count towards the length: 10 + 1 + 9 + 1 + 4 = 25. Capitals are folded before
// scoring, so "tuXY" differs from "tuvw" in two characters.
TEST_F(PhraseBookApply, ScoreBoundary) {
    // Template key of 25 characters.
    const std::string tmpl = "abcdefghij klmnopqrs tuvw";
    ASSERT_EQ(tmpl.size(), 25u);
    book.replace("gta6", "fa", {{tmpl, "hit"}});
    EXPECT_EQ(text("abcdefghij klmnopqrs tuXY"), "hit");         // 2 of 25: 0.92
    EXPECT_EQ(text("abcdefghij klmnopqrs tXYZ"), std::nullopt);  // 3 of 25: 0.88
    EXPECT_EQ(text("abcdefghij klmnopqrs tuvw"), "hit");
}

// A later template replaces an earlier one only with a better score, so equal scores keep the
// order of the list.
TEST_F(PhraseBookApply, EarliestOfEqualBestScoresWins) {
    book.replace("gta6", "fa",
                 {{"open the big door now", "first"}, {"open the big doer now", "second"}, {"open the big door nov", "third"}});
    EXPECT_EQ(text("open the big door novx"), "third");  // 1 edit beats the first's 2
    EXPECT_EQ(text("open the big doxr now"), "first");   // ties with the second
    EXPECT_EQ(text("open the big door now"), "first");
}

TEST_F(PhraseBookApply, GameAndLanguageMustMatch) {
    EXPECT_EQ(text("anything"), std::nullopt);  // empty book
    book.replace("gta6", "fa", {{"Hello", "سلام"}});
    EXPECT_EQ(text("hello"), "سلام");
    EXPECT_EQ(text("hello", "ar"), std::nullopt);
    // The game name is compared with its case, unlike the line.
    EXPECT_EQ(book.apply("GTA6", "fa", "hello", {}), std::nullopt);
    EXPECT_EQ(text("..."), std::nullopt);
    book.replace("gta6", "fa", {});
    EXPECT_EQ(text("hello"), std::nullopt);
}

TEST_F(PhraseBookApply, IconsGoIntoTheTranslation) {
    book.replace("gta6", "fa", {{"Press {1} to jump", "\u0627\u0636\u063a\u0637 \u27E61\u27E7 \u0644\u0644\u0642\u0641\u0632"}});
    auto segs = book.apply("gta6", "fa", "Press \u27E61\u27E7 to jump", {"cross"});
    ASSERT_TRUE(segs);
    EXPECT_EQ(*segs, (Segs{{"\u0627\u0636\u063a\u0637 ", none}, {"", "icon:cross"}, {" \u0644\u0644\u0642\u0641\u0632", none}}));
    // The translation may have more slots than the line has icons: {2} finds no second icon and
    // leaves nothing, while the space before it stays.
    book.replace("gta6", "fa", {{"Press {} to jump", "x {1} y {2}"}});
    EXPECT_EQ(text("Press \u27E61\u27E7 to jump"), "x [icon:cross] y ");
}

TEST(ProcessPhraseBook, ReplaceAndApply) {
    phrasebook_replace("gta6", "fa", {{"Mission passed", "مأموریت انجام شد"}});
    auto segs = phrasebook_apply("gta6", "fa", "MISSION PASSED!", {});
    ASSERT_TRUE(segs);
    EXPECT_EQ(*segs, (Segs{{"مأموریت انجام شد", none}}));
    // Replacing under another game and language removes the gta6 phrases too, so the book holds
    // one such pair at a time.
    phrasebook_replace("", "", {});
    EXPECT_EQ(phrasebook_apply("gta6", "fa", "MISSION PASSED!", {}), std::nullopt);
}

}  // namespace
}  // namespace quorin
