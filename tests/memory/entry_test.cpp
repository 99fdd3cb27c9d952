/*
 * Pins how a memory entry is written as text and read back, how its source is ranked and how a
 * store is split into lines. Writing and reading are checked as a pair, first for exact output and
 * then for which forms are accepted. The ranks then decide which of two entries under one key
 * stays in a map. The tests share no state and touch no folder, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "core/memory/entry.h"

namespace quorin {
namespace {

TEST(EntryJson, WrittenInFixedOrderWithoutWhiteSpace) {
    EXPECT_EQ(serialize_entry({"press {1}", "اضغط \"{1}\"\n", "deepl"}),
              "{\"en\":\"press {1}\",\"ar\":\"اضغط \\\"{1}\\\"\\n\",\"source\":\"deepl\"}");
    // A backslash and a tab both need JSON escapes, so this fails if writing and reading disagree
    // on them.
    Entry e{"a\\b", "\t", "x"};
    EXPECT_EQ(parse_entry(serialize_entry(e)), e);
}

// Extra members are ignored, even when a nested one reuses "en" or "ar", but a repeated top-level
// "en" refuses the whole entry. The array form needs exactly three strings.
TEST(EntryJson, ReadForms) {
    const Entry abc{"a", "b", "c"};
    struct Case {
        const char* json;
        std::optional<Entry> want;
    } cases[] = {
        {R"({"en":"a","ar":"b","source":"c"})", abc},
        {R"(  {"source":"c","ar":"b","en":"a"}  )", abc},
        {R"({"en":"a","ar":"b","source":"c","at":5,"x":{"en":"z","y":[1,{"ar":2}]}})", abc},
        {R"(["a","b","c"])", abc},
        {R"({"en":"a","ar":"b"})", std::nullopt},
        {R"({"en":"a","ar":"b","source":"c","en":"d"})", std::nullopt},
        {R"({"en":"a","ar":"b","source":5})", std::nullopt},
        {R"({"en":"a","ar":null,"source":"c"})", std::nullopt},
        {R"({"en":"a","ar":["b"],"source":"c"})", std::nullopt},
        {R"(["a","b"])", std::nullopt},
        {R"(["a","b","c","d"])", std::nullopt},
        {R"(["a","b",3])", std::nullopt},
        {R"(["a","b",["c"]])", std::nullopt},
        {R"({"en":"a","ar":"b","source":"c"} x)", std::nullopt},
        {R"({"en":"a","ar":"b","source":"c"}{})", std::nullopt},
        {R"("a")", std::nullopt},
        {"", std::nullopt},
        {"{\"en\":\"\xff\",\"ar\":\"b\",\"source\":\"c\"}", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_entry(c.json), c.want) << c.json;
}

TEST(SourceRank, Table) {
    struct Case {
        const char* source;
        int rank;
    } cases[] = {{"reviewed", 6}, {"phrasebook", 5}, {"claude", 4}, {"openai", 4}, {"deepl", 3},
                 {"azure", 3},    {"google", 3},     {"libre", 2},  {"local", 1},  {"Reviewed", 1},
                 {"", 1}};
    // The match is case-sensitive: "Reviewed" falls to 1, as the empty source does.
    for (const Case& c : cases) EXPECT_EQ(memory_source_rank(c.source), c.rank) << c.source;
}

// Rank 2 cannot replace rank 3, google ties with deepl at 3 and wins as the newer, and claude wins
// with 4.
TEST(SourceRank, InsertKeepsHigherAndReplacesEqualOrLower) {
    std::unordered_map<std::string, Entry> map;
    memory_insert_ranked(map, {"k", "1", "deepl"});
    memory_insert_ranked(map, {"k", "2", "libre"});
    EXPECT_EQ(map["k"].ar, "1");
    memory_insert_ranked(map, {"k", "3", "google"});
    EXPECT_EQ(map["k"].ar, "3");
    memory_insert_ranked(map, {"k", "4", "claude"});
    EXPECT_EQ(map["k"].ar, "4");
    EXPECT_EQ(map.size(), 1u);
}

TEST(SplitLines, LineFeedsAndCarriageReturns) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(split_lines("a\nb\r\nc"), (V{"a", "b", "c"}));
    // An empty line in the middle is kept, but the last line feed opens no further line.
    EXPECT_EQ(split_lines("a\n\nb\n"), (V{"a", "", "b"}));
    EXPECT_EQ(split_lines(""), V{});
    EXPECT_EQ(split_lines("a\r"), V{"a"});
}

}  // namespace
}  // namespace quorin
