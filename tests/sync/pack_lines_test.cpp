// Pack lines as memory entries and the numbered placeholders of server texts.
#include <gtest/gtest.h>

#include "core/sync/pack_lines.h"
#include "core/sync/packs.h"

namespace quorin {
namespace {

// Pack text is turned into memory entries in steps, tested here from the inside out: bracket
// placeholders become braces, one JSON line becomes an entry, and a document becomes a list of
// entries. The version is read separately from the start of the raw text.
TEST(PackLines, PlaceholdersToBraces) {
    // Only digits enclosed by a bracket pair are converted, and they are copied as written, so
    // "007" keeps its zeros. In "[[3]]" just the inner pair counts.
    const std::pair<const char*, const char*> cases[] = {
        {"Press [1] to [22]", "Press {1} to {22}"},
        {"[] and [a] and [1a] stay", "[] and [a] and [1a] stay"},
        {"[[3]]", "[{3}]"},
        {"[1", "[1"},
        {"end [", "end ["},
        {"[007]", "{007}"},
        {"no brackets", "no brackets"},
        {"[x][2]", "[x]{2}"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(placeholders_to_braces(in), out) << in;
}

TEST(PackLines, LineEntries) {
    // The English side is lowercased and both sides get braces. The third element is ignored.
    const std::optional<Entry> e = pack_line_entry(Json::array({"Press [1] NOW", "بزن [1]", 5}));
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, (Entry{"press {1} now", "بزن {1}", "reviewed"}));

    // Each value fails on one point: a blank or absent translation, a source that is no text or
    // has no letters, or a value that is no array. The em space shows that blank covers Unicode
    // spaces too.
    const Json none[] = {
        Json::array({"Hello", "   "}), Json::array({"Hello"}), Json::array({1, "x"}),
        Json("Hello"),                 Json::array({"...", "x"}),  Json::object({{"0", "a"}, {"1", "b"}}),
        Json::array({"Hello", "\xe2\x80\x83"}),  // an em space only
    };
    for (const Json& v : none) EXPECT_FALSE(pack_line_entry(v)) << v.dump();
}

TEST(PackLines, Documents) {
    const auto lines = lines_of_pack_json(R"({"v":1,"lines":[["Go home","برو خانه"],["","x"],["Stop"," "],7,["Run","بدو",{}]]})");
    ASSERT_TRUE(lines);
    EXPECT_EQ(*lines, (std::vector<Entry>{{"go home", "برو خانه", "reviewed"}, {"run", "بدو", "reviewed"}}));
    // An empty "lines" array is a valid document with no entries, whereas the texts below give no
    // value at all.
    EXPECT_TRUE(lines_of_pack_json(R"({"lines":[]})"));
    for (const char* bad : {R"({"lines":{}})", R"([["a","b"]])", "{", R"({"other":[]})", ""})
        EXPECT_FALSE(lines_of_pack_json(bad)) << bad;
}

TEST(PackLines, AppPackVersion) {
    const std::string pad(80, ' ');
    const std::pair<std::string, uint32_t> cases[] = {
        {R"({"name":"qa-all-v37","lines":[]})", 37},
        {pad + "qa-all-v37", 0},                         // first occurs after byte 80
        {std::string(70, ' ') + "qa-all-v123456", 12},  // digits cut at byte 80
        {"qa-all-v", 0},
        {"qa-all-vx1", 0},
        {"qa-all-v99999999999", 0},  // overflow
        {"qa-all-v4294967295", UINT32_MAX},
        {"qa-all-v2 qa-all-v9", 2},
    };
    for (const auto& [text, v] : cases) EXPECT_EQ(app_pack_version(text), v) << text;
}

}  // namespace
}  // namespace quorin
