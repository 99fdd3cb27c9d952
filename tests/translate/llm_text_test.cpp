/*
 * Checks the text work around an LLM translation and the word matching used for colours.
 * build_llm_prompt turns a line into a system text, a tagged user text and a map from tag numbers
 * to colours. assemble_llm_translation takes the model's answer with that map and the icons, cuts
 * it into segments and adds the line to state->history, which the next prompt reads. The later
 * tests cover the pure helpers that reduce words to keys, compare them and colour the matches.
 */
#include <gtest/gtest.h>

#include "core/translate/llm_text.h"
#include "tests/translate/translate_fixture.h"

namespace quorin {
namespace {

using test::kPlain;
using test::show;

// The line prompt with its three variable places filled by hand.
std::string golden_system(const std::string& name, const std::string& description, const std::string& notes) {
    // Written out in full so that a changed word in the real prompt makes a test fail. The notes
    // argument is added as it is and must bring its own leading line break and heading.
    return "You translate English video-game text (subtitles and on-screen instructions) into " + name +
           " for players reading live.\n"
           "Target language: " + description + ".\n"
           "Rules:\n"
           "- Output ONLY the " + name + " translation of the NEW line. No quotes, notes or English.\n"
           "- Keep it short enough to read in 2-3 seconds; meaning and tone over literal wording.\n"
           "- Translate slang, jokes and insults naturally (tone down only the most graphic slurs).\n"
           "- The line came from OCR and may have small errors; silently fix obvious ones.\n"
           "- Use earlier lines only as context; never re-translate them.\n"
           "- Words wrapped in tags like <c1>...</c1> are highlighted in the game. Wrap the " + name +
           " words that\n"
           "translate them in the same tag (same number). Never add tags that weren't in the input.\n"
           "- Tags like <b1/> are controller button icons (e.g. the X or triangle button). Put each one where it\n"
           "belongs in the " + name +
           " sentence, e.g. in Arabic \"Press <b1/> to jump\" -> \"\u0627\u0636\u063a\u0637 <b1/> "
           "\u0644\u0644\u0642\u0641\u0632\". Keep every\n"
           "icon tag exactly once." + notes;
}

class Prompt : public test::TranslateFixture {};

TEST_F(Prompt, ArabicDialectsGolden) {
    // The dialect has to match exactly: "Saudi" with a capital falls back to Modern Standard
    // Arabic, just as an empty value does.
    struct Case {
        const char* dialect;
        const char* description;
    } cases[] = {
        {"msa", "Modern Standard Arabic (الفصحى), natural and readable, not stiff"},
        {"", "Modern Standard Arabic (الفصحى), natural and readable, not stiff"},
        {"Saudi", "Modern Standard Arabic (الفصحى), natural and readable, not stiff"},
        {"egyptian", "Egyptian Arabic dialect (اللهجة المصرية)"},
        {"gulf", "Gulf Arabic dialect (اللهجة الخليجية)"},
        {"levantine", "Levantine Arabic dialect (اللهجة الشامية)"},
        {"saudi",
         "Saudi Arabic dialect (اللهجة السعودية): everyday speech as young Saudis talk, understood across the Kingdom"},
    };
    settings.target_lang = "ar";
    // The outer blanks are trimmed before the notes go into the prompt.
    settings.llm_notes = "  Call him Boss.  ";
    const std::string notes =
        "\nPlayer's notes (follow them, unless they conflict with the rules above):\nCall him Boss.";
    for (const Case& c : cases) {
        settings.dialect = c.dialect;
        LlmPrompt p = build_llm_prompt(*state, settings, "Go", {}, 0);
        EXPECT_EQ(p.system, golden_system("Arabic", c.description, notes)) << c.dialect;
        EXPECT_EQ(p.user, "NEW line:\nGo");
        EXPECT_TRUE(p.tags.empty());
    }
}

TEST_F(Prompt, PersianGoldenIgnoresDialect) {
    settings.target_lang = "fa";
    // The dialect stays set but has no effect while the target is Persian. It counts again below,
    // where the unknown code "xx" is treated as Arabic. Notes made of blanks add no section at
    // all.
    settings.dialect = "egyptian";
    settings.llm_notes = "  ";
    LlmPrompt p = build_llm_prompt(*state, settings, "Go", {}, 0);
    EXPECT_EQ(p.system, golden_system("Persian", "Persian (فارسی), natural and readable", ""));
    EXPECT_EQ(target_language_description(settings), "Persian (فارسی), natural and readable");
    settings.target_lang = "xx";  // unknown codes are Arabic
    EXPECT_EQ(target_language_description(settings), "Egyptian Arabic dialect (اللهجة المصرية)");
}

TEST(PromptNotes, CutAtCharacters) {
    EXPECT_EQ(player_notes_section(""), "");
    EXPECT_EQ(player_notes_section(" \t\n"), "");
    std::string long_notes;
    for (int i = 0; i < 2000; ++i) long_notes += "\u0628";  // two bytes each
    std::string section = player_notes_section(long_notes);
    const std::string head = "\nPlayer's notes (follow them, unless they conflict with the rules above):\n";
    ASSERT_TRUE(section.starts_with(head));
    // The limit is 1500 characters, not bytes: 2000 two-byte letters are cut to 1500, which makes
    // 3000 bytes. Counting characters also keeps the cut from splitting a letter.
    EXPECT_EQ(section.size() - head.size(), 1500u * 2);
}

TEST_F(Prompt, TaggedLines) {
    // Highlights are searched in their given order, each one after the end of the previous match.
    // With "now" before "Go" in the list, "Go" is no longer found and gets no tag. A tag's number
    // is the highlight's position in the list, so when "Cal" finds no place, "Bob" is still c2 and
    // the map has no entry 1.
    struct Case {
        const char* line;
        std::vector<Highlight> highlights;
        size_t icons;
        const char* tagged;
        std::map<std::string, std::string> tags;
    } cases[] = {
        {"Press \u27E61\u27E7 to jump", {{"jump", "#ff0000"}}, 1, "Press <b1/> to <c1>jump</c1>", {{"1", "#ff0000"}}},
        {"Go now", {{"Go", "#a"}, {"now", "#b"}}, 0, "<c1>Go</c1> <c2>now</c2>", {{"1", "#a"}, {"2", "#b"}}},
        {"Go now", {{"now", "#a"}, {"Go", "#b"}}, 0, "Go <c1>now</c1>", {{"1", "#a"}}},
        {"x \u27E612\u27E7 \u27E61\u27E7 \u27E62\u27E7", {}, 12, "x <b12/> <b1/> <b2/>", {}},
        {"x \u27E63\u27E7", {}, 2, "x \u27E63\u27E7", {}},  // beyond the icon count: left as written
        {"a a", {{"a", "#1"}, {"a", "#2"}}, 0, "<c1>a</c1> <c2>a</c2>", {{"1", "#1"}, {"2", "#2"}}},
        {"call Bob", {{"Cal", "#1"}, {"Bob", "#2"}}, 0, "call <c2>Bob</c2>", {{"2", "#2"}}},
    };
    for (const Case& c : cases) {
        LlmPrompt p = build_llm_prompt(*state, settings, c.line, c.highlights, c.icons);
        EXPECT_EQ(p.user, std::string("NEW line:\n") + c.tagged) << c.line;
        EXPECT_EQ(p.tags, c.tags) << c.line;
    }
}

TEST_F(Prompt, HistoryKeepsLastThreeOldestFirst) {
    for (int i = 1; i <= 4; ++i)
        assemble_llm_translation(*state, "t" + std::to_string(i), {}, {}, "line " + std::to_string(i));
    LlmPrompt p = build_llm_prompt(*state, settings, "now", {}, 0);
    EXPECT_EQ(p.user,
              "Earlier lines:\nEN: line 2\nAR: t2\nEN: line 3\nAR: t3\nEN: line 4\nAR: t4\n\nNEW line:\nnow");
}

TEST_F(Prompt, AssembleTable) {
    const std::map<std::string, std::string> tags{{"1", "#x"}, {"2", "#y"}};
    // A colour tag needs its closing tag and a known number; otherwise the tag goes and the words
    // stay plain. An icon tag with a number out of range is dropped, while one that can't be read
    // as a number, such as <b-1/> or an overflowing one, stays as text. An icon the answer never
    // placed is added at the end after a blank. In the row with <b +2 />, icon 2 is placed and
    // icon 1 is appended. A repeated tag shows its icon twice.
    struct Case {
        const char* answer;
        std::vector<std::string> icons;
        const char* shown;
    } cases[] = {
        {"<c1>اقفز</c1> الآن", {}, "[#x|اقفز] الآن"},
        {"<c7>x</c7>", {}, "x"},
        {"  <c2>a</c2><c1>b</c1>  ", {}, "[#y|a][#x|b]"},
        {"<c1>open", {}, "open"},                       // no closing tag: rest unstyled, stray tag removed
        {"a <c1 no end", {}, "a <c1 no end"},
        {"a </c1> b", {}, "a  b"},
        {"اضغط <b1/> للقفز", {"cross"}, "اضغط [icon:cross|] للقفز"},
        {"اضغط للقفز", {"cross"}, "اضغط للقفز [icon:cross|]"},
        {"a <b0/> b", {"cross"}, "a  b [icon:cross|]"},  // out of range: dropped, icon appended
        {"a <b x/> b", {}, "a <b x/> b"},
        {"<b1/><b1/>", {"r1"}, "[icon:r1|][icon:r1|]"},
        {"<b +2 /> <b-1/>", {"r1", "r2"}, "[icon:r2|] <b-1/> [icon:r1|]"},
        {"<c1>x <b1/> y</c1>", {"sq"}, "[#x|x ][icon:sq|][#x| y]"},
        {"<b99999999999999999999/>", {"a"}, "<b99999999999999999999/> [icon:a|]"},
        {"", {"a", "b"}, " [icon:a|] [icon:b|]"},
        {"<b1", {"a"}, "<b1 [icon:a|]"},
    };
    for (const Case& c : cases) {
        auto segs = assemble_llm_translation(*state, c.answer, tags, c.icons, "en");
        EXPECT_EQ(show(segs), c.shown) << c.answer;
    }
}

TEST_F(Prompt, AssembleCutsPiecesExactly) {
    // Compares the segments themselves, since the joined text in the table above can't show where
    // the cuts are. The blanks beside the icon stay in the text on either side.
    auto segs = assemble_llm_translation(*state, "اضغط <b1/> للقفز", {}, {"cross"}, "Press \u27E61\u27E7 to jump");
    ASSERT_EQ(segs.size(), 3u);
    EXPECT_EQ(segs[0], (Segment{"اضغط ", kPlain}));
    EXPECT_EQ(segs[1], (Segment{"", "icon:cross"}));
    EXPECT_EQ(segs[2], (Segment{" للقفز", kPlain}));
    ASSERT_EQ(state->history.size(), 1u);
    EXPECT_EQ(state->history.back().first, "Press \u27E61\u27E7 to jump");
    // History keeps the answer without its icon tag, so the blanks that stood around it are now
    // next to each other.
    EXPECT_EQ(state->history.back().second, "اضغط  للقفز");

    auto tail = assemble_llm_translation(*state, "اضغط للقفز", {}, {"cross"}, "x");
    ASSERT_EQ(tail.size(), 3u);
    // The blank before an appended icon is a segment of its own, unlike the blanks around a placed
    // one.
    EXPECT_EQ(tail[1], (Segment{" ", kPlain}));
    EXPECT_EQ(tail[2], (Segment{"", "icon:cross"}));

    // <b x/> is not an icon tag, so no character is lost, yet the text is still cut in two before
    // the blank.
    auto split = assemble_llm_translation(*state, "a<b x/>b", {}, {}, "x");
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(split[0].text, "a<b");
    EXPECT_EQ(split[1].text, " x/>b");
}

// Only closed tags that begin with c go, opening or closing, and whatever follows the c: </cat>
// goes too. Icon tags stay, even in the form </b1>. In "<<c1>" the tag starts at the second
// bracket, so the first one is left.
TEST(StripAngleTags, Table) {
    EXPECT_EQ(strip_angle_tags("<c1>Hi</c1> <b2/>"), "Hi <b2/>");
    EXPECT_EQ(strip_angle_tags("a < b"), "a < b");
    EXPECT_EQ(strip_angle_tags("<c1 no end"), "<c1 no end");
    EXPECT_EQ(strip_angle_tags("x</cat>y<c>z"), "xyz");
    EXPECT_EQ(strip_angle_tags("</b1>"), "</b1>");
    EXPECT_EQ(strip_angle_tags("<<c1>"), "<");
}

TEST(WordKeys, ArabicWordKeyTable) {
    // Two words match when their keys are equal, so the key drops case, punctuation, vowel marks
    // and joined prefixes. The first word has six letters, loses its particle, then loses the
    // article at five and ends with three. The three-letter word after it keeps its first letter,
    // which only looks like a particle.
    struct Case {
        const char* word;
        const char* key;
    } cases[] = {
        {"والقفز", "قفز"},
        {"ولد", "ولد"},
        {"Jump!", "jump"},
        {"الزر", "زر"},
        {"بالبيت", "بيت"},
        {"\u0627\u0636\u0652\u063a\u064e\u0637", "اضغط"},  // vowel marks dropped
        {"قـــفز", "قفز"},                                 // tatweel dropped
        {"٣٤5", "٣٤5"},
        {"...", ""},
        {"ÉCOLE", "école"},
        {"فالان", "ان"},  // particle, then the article, each only while more than 3 letters remain
    };
    for (const Case& c : cases) EXPECT_EQ(arabic_word_key(c.word), c.key) << c.word;
    // A word of punctuation only has an empty key and is left out of the list, so it can't match
    // another one.
    EXPECT_EQ(word_keys_of_text(" والقفز ... Jump! "), (std::vector<std::string>{"قفز", "jump"}));
}

// The share of matching characters has to reach 0.8, and that value itself passes: four of five is
// enough, three of four is not. An empty piece does not match.
TEST(WordKeys, SimilarPieceTable) {
    EXPECT_TRUE(similar_piece("jumping", "jumpin"));
    EXPECT_TRUE(similar_piece("ab", "ab"));
    EXPECT_FALSE(similar_piece("ab", "ac"));
    EXPECT_TRUE(similar_piece("abcde", "abcdx"));   // exactly 0.8
    EXPECT_FALSE(similar_piece("abcd", "abcx"));    // 0.75
    EXPECT_TRUE(similar_piece("قفزات", "قفزان"));    // characters, not bytes
    EXPECT_FALSE(similar_piece("", "abc"));
}

TEST(SplitAtMarkers, Table) {
    // The highlight holds the key without the article. The word in the text is reduced to the same
    // key for the comparison but is shown as written, article included.
    std::vector<HighlightKeys> one{{{"زر"}, "#x"}};
    auto segs = split_at_markers("اضغط الزر الآن", one);
    ASSERT_EQ(segs.size(), 4u);
    EXPECT_EQ(segs[0], (Segment{"اضغط", kPlain}));
    EXPECT_EQ(segs[1], (Segment{" ", kPlain}));
    EXPECT_EQ(segs[2], (Segment{"الزر", "#x"}));
    EXPECT_EQ(segs[3], (Segment{" الآن", kPlain}));

    // Both highlights claim "red", and the earlier one in the list wins, even right after "blue"
    // has matched the second. Neighbouring words of one colour join into one segment. Runs of
    // blanks shrink to one and the outer blanks go.
    std::vector<HighlightKeys> two{{{"red"}, "#r"}, {{"red", "blue"}, "#b"}};
    EXPECT_EQ(test::show(split_at_markers("  red  red blue x y ", two)), "[#r|red red] [#b|blue] x y");
    EXPECT_EQ(test::show(split_at_markers("blue red", two)), "[#b|blue] [#r|red]");
    EXPECT_TRUE(split_at_markers(" \t ", two).empty());
    EXPECT_EQ(test::show(split_at_markers("a  b", {})), "a b");
}

TEST(ButtonVerbs, Groups) {
    auto press = button_verb_in_arabic("press");
    // The result is optional, so it is tested before it is dereferenced; a word without a group
    // gives no value rather than an empty group.
    ASSERT_TRUE(press);
    EXPECT_EQ(std::vector<std::string_view>(press->begin(), press->end()),
              (std::vector<std::string_view>{"اضغط", "انقر", "ادفع"}));
    auto release = button_verb_in_arabic("release");
    ASSERT_TRUE(release);
    EXPECT_EQ(release->size(), 4u);
    EXPECT_EQ((*button_verb_in_arabic("switch"))[1], "غير");
    // The lookup is exact and expects lower case. Callers have to lower the English word first.
    EXPECT_FALSE(button_verb_in_arabic("Press"));
    EXPECT_FALSE(button_verb_in_arabic("jump"));
    EXPECT_FALSE(button_verb_in_arabic(""));
}

}  // namespace
}  // namespace quorin
