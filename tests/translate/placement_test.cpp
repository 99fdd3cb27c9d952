// Icon markers, icon placement and the cutting of a translation to a prefix.
#include <gtest/gtest.h>

#include "core/translate/classic_line.h"
#include "core/translate/pieces.h"
#include "tests/translate/translate_fixture.h"

namespace quorin {
namespace {

using test::kPlain;
using test::show;

TEST(IconMarkers, ReadTable) {
    struct Case {
        const char* line;
        size_t icons;
        std::vector<std::string> words;
        // A marker holds its number, the word before it in lower case without outer punctuation,
        // and whether only markers follow it up to the end of the line. Two markers side by side
        // share the same word and the same end flag. The word is empty when nothing stands before
        // the marker or only punctuation does.
        std::vector<IconMarker> markers;
    } cases[] = {
        {"Press \u27E61\u27E7 to jump", 1, {"Press", "to", "jump"}, {{1, "press", false}}},
        {"Jump \u27E61\u27E7", 1, {"Jump"}, {{1, "jump", true}}},
        {"\u27E61\u27E7 to continue", 1, {"to", "continue"}, {{1, std::nullopt, false}}},
        {"Go \u27E61\u27E7.", 1, {"Go", "\u27E61\u27E7."}, {}},
        {"a \u27E6\u27E7 b", 1, {"a", "\u27E6\u27E7", "b"}, {}},
        {"a \u27E62\u27E7", 1, {"a", "\u27E62\u27E7"}, {}},          // beyond the icon count
        {"a \u27E6+1\u27E7", 1, {"a"}, {{1, "a", true}}},
        {"a \u27E6-1\u27E7", 1, {"a", "\u27E6-1\u27E7"}, {}},
        {"\"Hold,\" \u27E62\u27E7 \u27E61\u27E7 then", 2, {"\"Hold,\"", "then"},
         {{1, "hold", false}, {2, "hold", false}}},                     // sorted by number
        {"Use \u27E61\u27E7 \u27E62\u27E7", 2, {"Use"}, {{1, "use", true}, {2, "use", true}}},
        {"... \u27E61\u27E7", 1, {"..."}, {{1, std::nullopt, true}}},
        {"ÉTÉ \u27E61\u27E7", 1, {"ÉTÉ"}, {{1, "été", true}}},
    };
    for (const Case& c : cases) {
        // Recognised markers leave the word list; anything else in such brackets stays in it as a
        // word. That covers a number above the icon count, an empty or negative one and a marker
        // with a full stop attached, while "+1" is read as 1.
        LineIcons li = read_icon_markers(c.line, c.icons);
        EXPECT_EQ(li.words, c.words) << c.line;
        EXPECT_EQ(li.markers, c.markers) << c.line;
    }
}

TEST(IconPlacement, Table) {
    using Lookups = std::unordered_map<std::string, std::vector<std::string>>;
    struct Case {
        const char* name;
        std::vector<Segment> coloured;
        std::vector<IconMarker> markers;
        std::vector<std::string> icons;
        // Maps the English word before a marker to the keys of its translations. The keys are in
        // reduced form: the Persian word in the first looked-up row loses its first letter as if
        // it were a particle, so the stored key lacks it as well.
        Lookups lookups;
        // When set, the verb is sought in the built-in Arabic groups, which is why those rows need
        // no lookups.
        bool arabic;
        const char* shown;
    } cases[] = {
        {"arabic verb group", {{"اضغط للقفز", kPlain}}, {{1, "press", false}}, {"cross"}, {}, true,
         "اضغط [icon:cross|] للقفز"},
        {"verb with particle", {{"ثم فاضغطه الآن", kPlain}}, {{1, "press", false}}, {"x"}, {}, true,
         "ثم فاضغطه [icon:x|] الآن"},
        {"verb missing, not at end: after first word", {{"قفز عالي جدا", kPlain}}, {{1, "press", false}}, {"x"},
         {}, true, "قفز [icon:x|] عالي جدا"},
        {"verb missing, at end: last", {{"قفز عالي", kPlain}}, {{1, "press", true}}, {"x"}, {}, true,
         "قفز عالي [icon:x|]"},
        {"looked-up word (keys as the service's answer gives them)", {{"بزنید برای پرش", kPlain}},
         {{1, "press", false}}, {"x"}, {{"press", {"زنید"}}}, false, "بزنید [icon:x|] برای پرش"},
        {"looked-up word in the middle", {{"اول بزن بعد", kPlain}}, {{1, "press", false}}, {"x"},
         {{"press", {"بزن"}}}, false, "اول بزن [icon:x|] بعد"},
        {"no match goes last", {{"saltar ahora", kPlain}}, {{1, "jump", true}}, {"x"}, {{"jump", {"brincar"}}},
         false, "saltar ahora [icon:x|]"},
        {"no word before: first", {{"to continue", kPlain}}, {{1, std::nullopt, false}}, {"x"}, {}, false,
         "[icon:x|] to continue"},
        {"two icons, one marker", {{"a b", kPlain}}, {{1, std::nullopt, false}}, {"x", "y"}, {}, false,
         "[icon:x|] a b"},
        {"second search starts after the first icon", {{"push now push", kPlain}},
         {{1, "press", false}, {2, "press", false}}, {"a", "b"}, {{"press", {"push"}}}, false,
         "push [icon:a|] now push [icon:b|]"},
        {"colours kept around icons", {{"hit", "#f00"}, {" the ball", kPlain}}, {{1, "hit", false}}, {"x"},
         {{"hit", {"hit"}}}, false, "[#f00|hit] [icon:x|] the ball"},
        {"same style words rejoin", {{"a b", "#f00"}}, {}, {"x"}, {}, false, "[#f00|a b]"},
        {"empty translation", {}, {{1, "press", false}}, {"x"}, {}, true, "[icon:x|]"},
    };
    for (const Case& c : cases) {
        // The icon goes after the first matching word, and the search for the next icon starts
        // behind it, so two markers for "press" land on the two separate "push" words. Without a
        // match the icon goes last if its marker ended the line, otherwise after the first word. A
        // marker with no word before it puts the icon first. Icons without a marker are not shown.
        auto out = place_icons(c.coloured, c.markers, c.icons, c.lookups, c.arabic);
        EXPECT_EQ(show(out), c.shown) << c.name;
    }
}

TEST(IconPlacement, SegmentsOfTheArabicExample) {
    auto out = place_icons({{"اضغط للقفز", kPlain}}, {{1, "press", false}}, {"cross"}, {}, true);
    // The blanks on each side of the icon are segments of their own, which the joined text in the
    // table does not reveal.
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0], (Segment{"اضغط", kPlain}));
    EXPECT_EQ(out[1], (Segment{" ", kPlain}));
    EXPECT_EQ(out[2], (Segment{"", "icon:cross"}));
    EXPECT_EQ(out[3], (Segment{" ", kPlain}));
    EXPECT_EQ(out[4], (Segment{"للقفز", kPlain}));
}

TEST(CutToPrefix, Table) {
    // Eight words of four letters and seven blanks make the 39.
    const std::string forty = "aaaa bbbb cccc dddd eeee ffff gggg hhhh";  // 39 characters
    struct Case {
        std::string t;
        const char* prefix;
        const char* english;
        std::string expected;
    } cases[] = {
        // a = 11, b = 26, n = 39: c = 16, words while the output stays within 18 characters.
        {forty, "Hey are you", "Hey are you coming tonight", "aaaa bbbb cccc\u2026"},
        {forty, "Hey are you coming tonight", "Hey are you coming tonight", forty},
        {forty, "Hey are you coming tonight!!", "Hey are you coming tonight", forty},
        {"سلام، چطوری؟ امشب", "...", "Hello how are you", "سلام\u2026"},
        {"", "Hey", "Hey there", "\u2026"},
        {"one two", "He \u2026 . ", "Hey there friend", "one\u2026"},
        {"abc", "x", "", "abc"},  // an empty English text counts as one character
    };
    // The prefix's share of the English text decides how much of the translation is kept. In the
    // first case 39 * 11 / 26 is 16.5, taken as 16; three words make 14 characters and a fourth
    // would make 19, above 18. A prefix as long as the English text or longer returns the
    // translation unchanged, without an ellipsis. However small the share, the first word is kept,
    // and punctuation at the cut gives way to the ellipsis.
    for (const Case& c : cases) EXPECT_EQ(cut_translation_to_prefix(c.t, c.prefix, c.english), c.expected) << c.prefix;
}

}  // namespace
}  // namespace quorin
