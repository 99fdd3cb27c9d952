// Stored markup: segments to markup and back, the older unescaped form, malformed tags.
#include "tests/memory/memory_fixture.h"

namespace quorin {
namespace {

using Segs = std::vector<Segment>;
const std::optional<std::string> none;

// Icons and styled runs have separate counters, so cross and circle are {1} and {2} while red, dim
// and Ali are c1, c2 and c3. Icon names and colours are not stored; they come from the line being
// looked up.
TEST(StoredMarkup, SlotsAndRunsNumberedApart) {
    Segs line = {{"Press ", none}, {"", "icon:cross"}, {"red", "#ff0000"}, {" or ", none},
                 {"", "icon:circle"}, {"dim", "dim"}, {"Ali", "name:#00ff00"}};
    EXPECT_EQ(memory_markup(line), "Press {1}<c1>red</c1> or {2}<c2>dim</c2><c3>Ali</c3>");
}

// A slot number without an icon vanishes, but a run number without a style keeps its text as
// plain. An unclosed tag stays as literal text in a segment of its own, and a slot inside a run is
// not filled.
TEST(StoredMarkup, ReadBack) {
    const std::vector<std::string> icons = {"cross", "circle"};
    // Only the styles are taken from these segments: <c2> becomes dim, and the text "y" appears
    // nowhere in the result.
    const Segs styled = {{"x", "#112233"}, {"y", "dim"}};
    struct Case {
        const char* markup;
        std::vector<std::string> icons;
        Segs styled;
        Segs want;
    } cases[] = {
        {"a{2}b", {"cross"}, {}, {{"a", none}, {"b", none}}},
        {"a{1}b", {"cross"}, {}, {{"a", none}, {"", "icon:cross"}, {"b", none}}},
        {"{+2}{0}{x}{}", icons, {}, {{"", "icon:circle"}}},
        {"<c1>red</c1>", {}, {}, {{"red", none}}},
        {"<c2>a</c2><c1>b</c1><c9>c</c9>", {}, styled, {{"a", "dim"}, {"b", "#112233"}, {"c", none}}},
        {"<c1>red", {}, {}, {{"<c1>red", none}}},
        {"ok <c1 no close", {}, {}, {{"ok ", none}, {"<c1 no close", none}}},
        {"ok {1 open", icons, {}, {{"ok ", none}, {"{1 open", none}}},
        {"<c1>a{1}b</c1>", icons, styled, {{"a{1}b", "#112233"}}},
        {"", icons, styled, {}},
        {"a < b <= c", {}, {}, {{"a < b <= c", none}}},
    };
    for (const Case& c : cases) EXPECT_EQ(fill_number_slots(c.markup, c.icons, c.styled), c.want) << c.markup;
}

// Plain text that looks like markup is escaped when written and reads back as itself.
TEST(StoredMarkup, PlainTextThatLooksLikeMarkupRoundTrips) {
    // With icons and a style supplied, a {2} or <c1> that was not escaped would be filled in, and
    // the comparison would fail.
    const std::vector<std::string> icons = {"cross", "circle"};
    const Segs styled = {{"s", "#112233"}};
    for (const char* text : {"{2}", "<c1>x</c1>", "a{{b}}", "<<c", "<</c1>", "{", "<c", "</c", "x<y", "{1}<c1>"}) {
        Segs plain = {{text, none}};
        EXPECT_EQ(fill_number_slots(memory_markup(plain), icons, styled), plain) << text;
        // The same text inside a styled run, where an escaping error could also end the run early
        // or change its neighbours.
        Segs run = {{"[", none}, {text, "#112233"}, {"]", none}};
        EXPECT_EQ(fill_number_slots(memory_markup(run), icons, styled), run) << text;
    }
    // Escaping doubles the opening character: "{" becomes "{{" and "<c" becomes "<<c".
    EXPECT_EQ(memory_markup({{"{2} <c1>", none}}), "{{2} <<c1>");
}

// Icons are written by name in braces, styles are ignored, and only the ends of the joined text
// are trimmed.
TEST(StoredMarkup, EntryTexts) {
    EXPECT_EQ(memory_entry_texts({{"  Press ", none}, {"", "icon:cross"}, {"red ", "#ff0000"}, {" \n", none}}),
              "Press {cross}red");
    EXPECT_EQ(memory_entry_texts({}), "");
}

class StoredMarkupInMemory : public test::MemoryFolder {};

TEST_F(StoredMarkupInMemory, StoredTranslationComesBackWithTheLinesIconsAndStyles) {
    TranslationMemory m = load("ar");
    // The literal "{2}" is plain text, not a slot. It is escaped when stored, so it reads back
    // joined to the plain segment before it.
    Segs translation = {{"اضغط ", none}, {"", "icon:cross"}, {" ل", none}, {"{2}", none}, {"الباب", "#ff0000"}};
    memory_store(m, "Press \u27E61\u27E7 to open", translation, "deepl");
    // A second load reads from disk, so the look-up tests what memory_store wrote and not what is
    // held in m.
    TranslationMemory again = load("ar");
    auto hit = memory_lookup(again, "Press \u27E61\u27E7 to open", {"triangle"}, {{"door", "#00ff00"}});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->segments, (Segs{{"اضغط ", none}, {"", "icon:triangle"}, {" ل{2}", none}, {"الباب", "#00ff00"}}));
}

}  // namespace
}  // namespace quorin
