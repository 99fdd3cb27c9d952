/*
 * Checks how certain words are kept out of translation: a line is split into a text with numbered
 * marks and a list of the tokens behind them, and marks found in translated segments are later
 * swapped back for those tokens. Each half is tested on its own; what ties them together is that
 * mark [n] stands for the nth token. Separate tests compare the tokens of a line with a finished
 * translation and soften a harsh word in Arabic output.
 */
#include <gtest/gtest.h>

#include "core/translate/protect.h"
#include "tests/translate/translate_fixture.h"

namespace quorin {
namespace {

using test::kPlain;

// The token list holds a cleaned form, not a cut of the line: "GTA$1,OOO" is stored as
// "GTA$1,000", with the letters O read as zeros, so the restored text shows digits.
TEST(ProtectedTokens, Table) {
    struct Case {
        const char* line;
        const char* placeholder;
        std::vector<std::string> tokens;
    } cases[] = {
        {"Buy it on GTA$1,OOO now.", "Buy it on [1] now.", {"GTA$1,000"}},
        {"Play GTA Online!", "Play [1]!", {"GTA Online"}},
        {"Play GTA Onlines", "Play GTA Onlines", {}},
        {"gta V, then", "[1], then", {"gta V"}},
        {"GTA, V.", "[1].", {"GTA V"}},                    // the first word's own punctuation is dropped
        {"GTA Online) now", "GTA Online) now", {}},       // ")" is not trailing for the second word
        {"GTA+ members", "[1] members", {"GTA+"}},
        {"gtav rocks", "[1] rocks", {"gtav"}},
        {"Visit rockstar.com.", "Visit [1].", {"rockstar.com"}},
        {"Visit x.com", "Visit [1]", {"x.com"}},
        {".com", "[1]", {".com"}},
        {"com.", "com.", {}},
        {"a.com", "[1]", {"a.com"}},
        {"see v1.2 later", "see v1.2 later", {}},          // a full stop without slash or ".com"
        {"go to a.b/c?", "go to [1]?", {"a.b/c"}},
        {"Grand Theft\u2122 (tm)", "Grand [1] (tm)", {"Theft\u2122"}},
        {"two  blanks", "two  blanks", {}},
        {"GTA$5 and GTA$oo", "[1] and [2]", {"GTA$5", "GTA$00"}},
        {"(GTA$5)", "(GTA$5)", {}},                        // leading punctuation stays part of the core
        {"", "", {}},
    };
    for (const Case& c : cases) {
        ProtectedLine p = protected_tokens(c.line);
        EXPECT_EQ(p.placeholder_text, c.placeholder) << c.line;
        EXPECT_EQ(p.tokens, c.tokens) << c.line;
    }
}

TEST(ProtectedTokens, RestoreAllFourForms) {
    // The two code points are the left-to-right isolate and its closing mark, which keep a Latin
    // token in its own order inside right-to-left text.
    const std::string wrapped = "\u2066GTA$1,000\u2069";
    struct Case {
        const char* text;
        std::string expected;
    } cases[] = {
        {"a [1] b", "a " + wrapped + " b"},
        {"a ]1[ b", "a " + wrapped + " b"},
        {"a [\u0661] b", "a " + wrapped + " b"},
        {"a ]\u0661[ b", "a " + wrapped + " b"},
        {"[1][1]", wrapped + wrapped},
        {"a [ 1 ] b", "a [ 1 ] b"},          // changed by the service: left alone
        {"a [\u06F1] b", "a [\u06F1] b"},     // Extended Arabic-Indic digits are not one of the forms
    };
    for (const Case& c : cases) {
        std::vector<Segment> segs{Segment{c.text, kPlain}, Segment{"[1]", "#ff0000"}};
        restore_tokens(segs, {"GTA$1,000"});
        EXPECT_EQ(segs[0].text, c.expected) << c.text;
        EXPECT_EQ(segs[1].text, wrapped);  // every style takes part
    }
    // With ten tokens, [10] has to be read as one number. Counting starts at one, so [10] takes
    // the last entry and [1] the first.
    std::vector<Segment> ten{Segment{"[10] [1]", kPlain}};
    restore_tokens(ten, {"t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9", "t10"});
    EXPECT_EQ(ten[0].text, "\u2066t10\u2069 \u2066t1\u2069");
}

TEST(ProtectedTokens, KeepsLineTokens) {
    EXPECT_TRUE(keeps_line_tokens("Open GTA Online", "افتح \u2066GTA Online\u2069"));
    // Tokens are compared by exact letters: a lower-case o in the second word is enough to lose
    // one. Their order and the isolate marks do not count, as the swapped pair below shows.
    EXPECT_FALSE(keeps_line_tokens("Open GTA Online", "افتح GTA online"));
    EXPECT_TRUE(keeps_line_tokens("no tokens here", "anything"));
    EXPECT_TRUE(keeps_line_tokens("GTA$5 and GTA+", "GTA+ \u2066GTA$5\u2069"));
    EXPECT_FALSE(keeps_line_tokens("GTA$5 and GTA+", "GTA$5"));
}

TEST(ToneDown, ArabicRowOnlyAndNeverIcons) {
    const std::string insult = "قحبة";
    std::vector<Segment> segs{Segment{"يا " + insult, kPlain}, Segment{insult, "#ff0000"}, Segment{insult, "dim"},
                              Segment{"", "icon:" + insult}};
    auto ar = tone_down_words("ar", segs);
    EXPECT_EQ(ar[0].text, "يا غبية");
    EXPECT_EQ(ar[1].text, "غبية");
    EXPECT_EQ(ar[2].text, "غبية");
    EXPECT_EQ(ar[3].style, "icon:" + insult);
    // With "fa" the segments come back equal to the input, so the replacement depends on the
    // language code and not on the text alone.
    EXPECT_EQ(tone_down_words("fa", segs), segs);
}

}  // namespace
}  // namespace quorin
