// Loading a language's memory from the translation-db folder: store lines,
// older file forms, reviewed entries, ranks, clear and statistics.
#include <sys/stat.h>

#include "tests/memory/memory_fixture.h"

namespace quorin {
namespace {

using test::E;
using test::ar_of;
using test::entry_of;
using test::source_of;

class MemoryFiles : public test::MemoryFolder {};

// Loading from a folder that does not exist must not create it, yet the language, the store path
// and the switch are already filled in.
TEST_F(MemoryFiles, MissingFolderGivesEmptyMemory) {
    TranslationMemory m = load("ar");
    EXPECT_TRUE(m.entries.empty());
    EXPECT_EQ(m.lang, "ar");
    EXPECT_EQ(m.store_path, file("memory-ar.dat"));
    EXPECT_TRUE(m.shared_translations);
    EXPECT_FALSE(fs::exists(dir()));
}

TEST_F(MemoryFiles, StoreLinesOpenOnlyUnderTheirLanguage) {
    write_store("fa", {E("hello", "سلام", "deepl")});
    // The Persian store is copied byte for byte under the Arabic name. Its lines are sealed under
    // the label of their own language, so they do not open as ar and give no entries, but the file
    // is left where it is.
    fs::copy_file(file("memory-fa.dat"), file("memory-ar.dat"));
    EXPECT_TRUE(load("ar").entries.empty());
    EXPECT_TRUE(exists("memory-ar.dat"));
    EXPECT_EQ(ar_of(load("fa"), "hello"), "سلام");
}

TEST_F(MemoryFiles, BadLinesAreSkippedAndTheRestCount) {
    const std::string label = memory_label("ar");
    std::string good = seal_memory_text(label, serialize_entry(E("one", "1", "libre")));
    std::string changed = seal_memory_text(label, serialize_entry(E("two", "2", "libre")));
    // Picks a letter that differs from the one standing there, so the sealed line is certain to
    // change.
    changed[5] = changed[5] == 'A' ? 'B' : 'A';
    // Six lines: garbage, a sealed line with one changed character, a sealed text that is no
    // entry, an entry that was never sealed, and two good ones, the first ending in a carriage
    // return and line feed. The unsealed entry is refused although its JSON would parse, so only
    // "one" and "three" count.
    write_text("memory-ar.dat", "garbage\n" + changed + seal_memory_text(label, "not json") +
                                    "{\"en\":\"plain\",\"ar\":\"x\",\"source\":\"libre\"}\n" + good.substr(0, good.size() - 1) +
                                    "\r\n" + seal_memory_text(label, serialize_entry(E("three", "3", "libre"))));
    TranslationMemory m = load("ar");
    EXPECT_EQ(m.entries.size(), 2u);
    EXPECT_TRUE(entry_of(m, "one"));
    EXPECT_TRUE(entry_of(m, "three"));
}

TEST_F(MemoryFiles, HigherRankWinsAtLoadAndLaterWinsAmongEquals) {
    // For k1 the later libre (rank 2) loses to deepl (3). For k2 google and azure are both 3, so
    // the later line wins.
    write_store("ar", {E("k1", "deepl", "deepl"), E("k1", "libre", "libre"), E("k2", "first", "google"),
                       E("k2", "second", "azure"), E("k3", "store", "claude")});
    // "K3!" is filed under "k3" and its source becomes "reviewed" whatever the line says, so it
    // beats claude's 4 with 6.
    write_plain("reviewed.jsonl", {E("K3!", "reviewed", "whatever")});
    TranslationMemory m = load("ar");
    EXPECT_EQ(ar_of(m, "k1"), "deepl");
    EXPECT_EQ(ar_of(m, "k2"), "second");
    EXPECT_EQ(ar_of(m, "k3"), "reviewed");
    EXPECT_EQ(source_of(m, "k3"), "reviewed");
}

TEST_F(MemoryFiles, ReviewedEntriesOnlyForArabic) {
    // Keys are normalised on the way in: the capitals and the exclamation mark go and {3} becomes
    // {1}, which gives the key looked up below.
    write_plain("reviewed.jsonl", {E("Press {3} to Continue!", "اضغط {1}", "x"), E("...", "نقاط", "x")});
    // A broken line in the file must not cost the entries before it.
    write_text("reviewed.jsonl", read_text("reviewed.jsonl") + "not an entry\n");
    TranslationMemory ar = load("ar");
    EXPECT_EQ(source_of(ar, "press {1} to continue"), "reviewed");
    // No letters or digits: filed under the empty key, unreachable, but counted.
    ASSERT_TRUE(entry_of(ar, ""));
    EXPECT_EQ(memory_lookup(ar, "...", {}, {}), std::nullopt);
    MemoryStats s = memory_stats(ar);
    EXPECT_EQ(s.entries, 2u);
    EXPECT_EQ(s.reviewed, 2u);
    // Another language neither uses the reviewed file nor removes it.
    EXPECT_TRUE(load("fa").entries.empty());
    EXPECT_TRUE(exists("reviewed.jsonl"));
}

// Which older plain file the load of each language takes over, and which it leaves.
TEST_F(MemoryFiles, OlderFilesTakenOverPerLanguage) {
    // In these cases memory.jsonl is taken by the ar load alone, and memory-ar.jsonl by the load
    // of the other language. An empty code and one with an underscore do not pass as languages, so
    // those files stay and no store is made for them.
    struct Case {
        const char* load_lang;
        std::vector<std::string> taken;  // older files gone after the load
        std::vector<std::string> left;
    } cases[] = {
        {"ar", {"memory.jsonl", "memory-fa.jsonl", "memory-zh-TW.jsonl"}, {"memory-ar.jsonl", "memory-.jsonl", "memory-x_y.jsonl"}},
        {"fa", {"memory-ar.jsonl", "memory-fa.jsonl", "memory-zh-TW.jsonl"}, {"memory.jsonl", "memory-.jsonl", "memory-x_y.jsonl"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.load_lang);
        // A takeover deletes files, so each case needs the full set written afresh into an empty
        // folder.
        fs::remove_all(dir());
        write_plain("memory.jsonl", {E("old ar", "قديم", "libre")});
        write_plain("memory-ar.jsonl", {E("code ar", "رمز", "libre")});
        write_plain("memory-fa.jsonl", {E("code fa", "فا", "libre")});
        write_plain("memory-zh-TW.jsonl", {E("code zh", "中", "libre")});
        write_plain("memory-.jsonl", {E("empty code", "x", "libre")});
        write_plain("memory-x_y.jsonl", {E("bad code", "x", "libre")});
        TranslationMemory m = load(c.load_lang);
        for (const auto& name : c.taken) EXPECT_FALSE(exists(name)) << name;
        for (const auto& name : c.left) EXPECT_TRUE(exists(name)) << name;
        EXPECT_FALSE(exists("memory-.dat"));
        EXPECT_FALSE(exists("memory-x_y.dat"));
        // The zh-TW file was taken over while another language was loading, so its one entry must
        // now come from the store.
        EXPECT_EQ(load("zh-TW").entries.size(), 1u);
    }
    // After the "fa" case: the ar code file went into the ar store, memory.jsonl waits for an ar load.
    TranslationMemory ar = load("ar");
    EXPECT_TRUE(entry_of(ar, "code ar"));
    EXPECT_TRUE(entry_of(ar, "old ar"));
    EXPECT_FALSE(exists("memory.jsonl"));
    EXPECT_EQ(ar_of(load("fa"), "code fa"), "فا");
}

TEST_F(MemoryFiles, OwnOlderFileIsSealedReSerialisedAndDeleted) {
    // Mixes the array form, a line that is no entry, and an object with an extra member. The
    // loaded language's own file is parsed and written again, so only the three known fields
    // survive.
    write_text("memory-fa.jsonl", "[\"k1\",\"v1\",\"libre\"]\r\nnot json\n{\"en\":\"k2\",\"ar\":\"v2\",\"source\":\"deepl\",\"at\":1}\n");
    TranslationMemory m = load("fa");
    EXPECT_EQ(m.entries.size(), 2u);
    EXPECT_FALSE(exists("memory-fa.jsonl"));
    EXPECT_EQ(store_entries("fa"), (std::vector<Entry>{E("k1", "v1", "libre"), E("k2", "v2", "deepl")}));
    EXPECT_EQ(store_lines("fa"), 2u);
    struct stat st {};
    ASSERT_EQ(::stat(file("memory-fa.dat").c_str(), &st), 0);
    // The store is readable and writable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(MemoryFiles, OtherLanguageOlderLinesAreSealedUnchanged) {
    const std::string line = "{\"en\":\"k\",\"ar\":\"v\",\"source\":\"libre\",\"extra\":true}";
    // Here fa is not the language being loaded. Its good line is sealed as it stands, so "extra"
    // survives, while the carriage return is dropped and [1,2], which is no entry, gets no line in
    // the store.
    write_text("memory-fa.jsonl", line + "\r\n[1,2]\n");
    (void)load("ar");
    std::string store = read_text("memory-fa.dat");
    ASSERT_EQ(split_lines(store).size(), 1u);
    EXPECT_EQ(open_secret("memory/fa", split_lines(store)[0]), line);
}

TEST_F(MemoryFiles, OlderFileStaysWhenItsLinesCannotBeWritten) {
    write_plain("memory-fa.jsonl", {E("k", "v", "libre")});
    write_plain("memory-tr.jsonl", {E("t", "v", "libre")});
    // Both kinds of takeover are blocked: fa is the language being loaded, and tr belongs to
    // another one. Deleting either older file now would lose its entries.
    fs::create_directories(file("memory-fa.dat"));  // the store cannot be opened
    fs::create_directories(file("memory-tr.dat"));
    TranslationMemory fa = load("fa");
    EXPECT_EQ(ar_of(fa, "k"), "v");  // still answered from the older file
    EXPECT_TRUE(exists("memory-fa.jsonl"));
    EXPECT_TRUE(exists("memory-tr.jsonl"));
    // With the way clear, the next load finishes the takeover, and the entry is stored once
    // despite the earlier failed attempt.
    fs::remove(file("memory-fa.dat"));
    (void)load("fa");
    EXPECT_FALSE(exists("memory-fa.jsonl"));
    EXPECT_EQ(store_entries("fa").size(), 1u);
}

TEST_F(MemoryFiles, AppendAfterACutLineKeepsTheNextLine) {
    write_store("ar", {E("one", "1", "libre")});
    // The tail has no line feed, as after a write cut short. If the next entry were joined onto
    // it, both would become one unreadable line and "two" would be lost at the next load.
    write_text("memory-ar.dat", read_text("memory-ar.dat") + "half-written-line");
    TranslationMemory m = load("ar");
    memory_store(m, "two", {{"2", std::nullopt}}, "libre");
    TranslationMemory again = load("ar");
    EXPECT_TRUE(entry_of(again, "one"));
    EXPECT_TRUE(entry_of(again, "two"));
}

TEST_F(MemoryFiles, StatsCountAndAverage) {
    TranslationMemory m = load("ar");
    MemoryStats s = memory_stats(m);
    EXPECT_EQ(s.entries + s.reviewed + s.hits + s.misses, 0u);
    // With nothing counted yet the averages are 0.0, not the result of dividing by zero.
    EXPECT_EQ(s.avg_hit_ms, 0.0);
    EXPECT_EQ(s.avg_miss_ms, 0.0);
    // Hits and misses are averaged apart: (2.0 + 4.0) / 2 gives 3.0, and the single miss stays
    // 300.0.
    memory_count_line(m, true, 2.0);
    memory_count_line(m, true, 4.0);
    memory_count_line(m, false, 300.0);
    memory_put(m, "a", E("a", "x", "reviewed"));
    memory_put(m, "b", E("b", "y", "libre"));
    s = memory_stats(m);
    // The reviewed entry is part of this total as well as having its own count.
    EXPECT_EQ(s.entries, 2u);
    EXPECT_EQ(s.reviewed, 1u);
    EXPECT_EQ(s.hits, 2u);
    EXPECT_EQ(s.misses, 1u);
    EXPECT_DOUBLE_EQ(s.avg_hit_ms, 3.0);
    EXPECT_DOUBLE_EQ(s.avg_miss_ms, 300.0);
}

TEST_F(MemoryFiles, ReloadKeepsCountersSwitchAndPacks) {
    write_store("fa", {E("fa key", "v", "libre")});
    TranslationMemory m = load("ar");
    memory_count_line(m, true, 1.0);
    m.shared_translations = false;
    // The pack is for fa while ar is loaded and sharing is off, so it has to be kept aside in
    // packs to be there for the later reloads.
    memory_set_pack(m, "fa", {E("pack key", "بسته", "reviewed")});
    memory_reload(m, "fa");
    EXPECT_EQ(m.lang, "fa");
    EXPECT_EQ(m.hits, 1u);
    EXPECT_FALSE(m.shared_translations);
    EXPECT_TRUE(entry_of(m, "fa key"));
    EXPECT_FALSE(entry_of(m, "pack key"));  // shared translations are off
    // Setting the field does not touch the entries; the reload after it brings the kept pack in.
    m.shared_translations = true;
    memory_reload(m, "fa");
    EXPECT_EQ(ar_of(m, "pack key"), "بسته");
    EXPECT_EQ(m.packs.count("fa"), 1u);
}

TEST_F(MemoryFiles, ClearBringsBackReviewedAndPack) {
    write_plain("reviewed.jsonl", {E("Reviewed line", "مراجعة", "x")});
    TranslationMemory m = load("ar");
    memory_set_pack(m, "ar", {E("pack line", "حزمة", "reviewed")});
    memory_set_pack(m, "fa", {E("fa line", "فا", "reviewed")});
    memory_store(m, "Stored line", {{"مخزن", std::nullopt}}, "deepl");
    memory_count_line(m, false, 5.0);
    // A remembered failed match, planted by hand. Left in place after a clear, it could go on
    // answering for entries that have changed.
    m.fuzzy_cache["x"] = std::nullopt;
    memory_clear_all(m);
    EXPECT_FALSE(exists("memory-ar.dat"));
    EXPECT_FALSE(entry_of(m, "stored line"));
    EXPECT_EQ(ar_of(m, "reviewed line"), "مراجعة");
    EXPECT_EQ(ar_of(m, "pack line"), "حزمة");
    EXPECT_EQ(m.packs.size(), 2u);
    EXPECT_EQ(m.misses, 0u);
    EXPECT_TRUE(m.fuzzy_cache.empty());
    // One comes from the reviewed file and one from the ar pack. The fa pack is kept but not
    // counted, since ar is loaded.
    EXPECT_EQ(memory_stats(m).reviewed, 2u);
}

}  // namespace
}  // namespace quorin
