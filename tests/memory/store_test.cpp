// Storing fresh translations: what is stored, ranks, duplicates, and the store file.
#include "tests/memory/memory_fixture.h"

namespace quorin {
namespace {

using test::ar_of;
using test::entry_of;
using test::source_of;
using Segs = std::vector<Segment>;
const std::optional<std::string> none;

class MemoryStore : public test::MemoryFolder {
protected:
    TranslationMemory m = load_memory(tmp.path() / "db", "fa");
};

TEST_F(MemoryStore, SameTranslationTwiceAppendsOneLine) {
    memory_store(m, "Hello there!", {{"سلام", none}}, "deepl");
    memory_store(m, "hello   THERE", {{"سلام", none}}, "deepl");
    EXPECT_EQ(store_lines("fa"), 1u);
    EXPECT_EQ(store_entries("fa"), (std::vector<Entry>{{"hello there", "سلام", "deepl"}}));
}

TEST_F(MemoryStore, RankDecidesReplacement) {
    memory_store(m, "Hello there", {{"دیپ‌ال", none}}, "deepl");
    memory_store(m, "Hello there", {{"لیبره", none}}, "libre");  // lower rank never replaces
    EXPECT_EQ(ar_of(m, "hello there"), "دیپ‌ال");
    EXPECT_EQ(store_lines("fa"), 1u);
    memory_store(m, "Hello there", {{"دوم", none}}, "deepl");  // equal rank replaces, appends
    EXPECT_EQ(ar_of(m, "hello there"), "دوم");
    memory_store(m, "Hello there", {{"دوم", none}}, "claude");  // same text, other source
    EXPECT_EQ(source_of(m, "hello there"), "claude");
    EXPECT_EQ(store_lines("fa"), 3u);
    EXPECT_EQ(source_of(load("fa"), "hello there"), "claude");
}

TEST_F(MemoryStore, WhatCountsAsContent) {
    struct Case {
        const char* what;
        std::string line;
        Segs translation;
        bool stored;
    } cases[] = {
        {"plain text", "line one", {{"یک", none}}, true},
        {"a single icon", "line two", {{"", "icon:cross"}}, true},
        {"blank styled text", "line three", {{" ", "#ff0000"}}, true},
        {"blank plain segments", "line four", {{" ", none}, {"\n", none}, {"", none}}, false},
        {"no segment", "line five", {}, false},
        {"punctuation-only line", "...", {{"نقطه", none}}, false},
    };
    for (const Case& c : cases) {
        memory_store(m, c.line, c.translation, "deepl");
        EXPECT_EQ(entry_of(m, memory_key(c.line)) != nullptr, c.stored) << c.what;
    }
    EXPECT_EQ(store_lines("fa"), 3u);
    EXPECT_EQ(ar_of(m, "line two"), "{1}");
}

TEST_F(MemoryStore, StoredLinesAreSealedForTheLanguage) {
    memory_store(m, "Secret words", {{"کلمات", none}}, "deepl");
    const std::string text = read_text("memory-fa.dat");
    EXPECT_EQ(text.find("Secret"), std::string::npos);
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(open_secret("memory/ar", split_lines(text)[0]), std::nullopt);
}

TEST_F(MemoryStore, UnwritableStoreStillAnswersUntilRebuilt) {
    fs::create_directories(m.store_path);  // a folder where the file should be
    memory_store(m, "Hello there", {{"سلام", none}}, "deepl");
    EXPECT_EQ(test::text_of(memory_lookup(m, "hello there", {}, {})->segments), "سلام");
    memory_reload(m, "fa");
    EXPECT_EQ(memory_lookup(m, "hello there", {}, {}), std::nullopt);
}

TEST_F(MemoryStore, NewKeyIsFoundFuzzilyAtOnce) {
    memory_store(m, "Open the heavy door", {{"در", none}}, "deepl");
    EXPECT_TRUE(memory_has(m, "Open the heavy doors"));
}

}  // namespace
}  // namespace quorin
