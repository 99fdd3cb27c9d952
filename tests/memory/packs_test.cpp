// Packs of shared translations: apply, withdraw, what a later change keeps, and
// what the store file keeps.
#include "core/base/files.h"
#include "tests/memory/memory_fixture.h"

namespace quorin {
namespace {

using test::E;
using test::ar_of;
using test::entry_of;
using test::source_of;

class MemoryPacks : public test::MemoryFolder {
protected:
    // Keys from the sealed file, not from the loaded memory, so a test can tell what is on disk.
    std::vector<std::string> store_keys(const std::string& lang) const {
        std::vector<std::string> out;
        for (const Entry& e : store_entries(lang)) out.push_back(e.en);
        return out;
    }
    // Lists temporary files left in the folder. The folder must exist, since the iterator throws
    // otherwise, so write a file first.
    std::vector<std::string> tmp_files() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir()))
            if (e.path().extension() == ".tmp") out.push_back(e.path().filename().string());
        return out;
    }
};

using Keys = std::vector<std::string>;

// A reviewed translation outranks a libre one, so the pack takes the key over and its old store
// line is deleted. Withdrawal therefore leaves no entry for "libre key", not even the earlier one.
// Pack entries are not written to the store, which is why "new key" is missing from the file.
TEST_F(MemoryPacks, PackReplacesLowerRankAndWithdrawsUnchangedKeys) {
    write_store("fa", {E("libre key", "لیبره", "libre"), E("own key", "خودم", "deepl")});
    TranslationMemory m = load("fa");
    memory_set_pack(m, "fa", {E("libre key", "بسته", "reviewed"), E("new key", "تازه", "reviewed")});
    EXPECT_EQ(ar_of(m, "libre key"), "بسته");
    EXPECT_EQ(ar_of(m, "new key"), "تازه");
    EXPECT_EQ(store_keys("fa"), (Keys{"own key"}));  // the replaced line is gone from disk

    memory_set_pack(m, "fa", {});
    EXPECT_FALSE(entry_of(m, "libre key"));
    EXPECT_FALSE(entry_of(m, "new key"));
    EXPECT_TRUE(entry_of(m, "own key"));
    // "new" occurred in the withdrawn key alone, so its index entry must go too.
    EXPECT_TRUE(m.word_index.find("new") == m.word_index.end());
    EXPECT_TRUE(m.packs.at("fa").empty());
}

// Withdrawal removes a key only while its entry still equals the one the pack supplied, in
// translation and in source. "a" has a new translation with the same source, "b" the same
// translation with a new source, and either difference keeps the entry.
TEST_F(MemoryPacks, KeysChangedSinceThePackStayOnWithdrawal) {
    TranslationMemory m = load("fa");
    memory_set_pack(m, "fa", {E("a", "1", "reviewed"), E("b", "2", "reviewed"), E("c", "3", "reviewed"),
                              E("d", "4", "reviewed")});
    memory_put(m, "a", E("a", "other", "reviewed"));  // another translation
    memory_put(m, "b", E("b", "2", "phrasebook"));    // another source
    memory_set_pack(m, "fa", {E("c", "3", "reviewed")});
    EXPECT_EQ(ar_of(m, "a"), "other");
    EXPECT_EQ(source_of(m, "b"), "phrasebook");
    EXPECT_TRUE(entry_of(m, "c"));  // still supplied
    EXPECT_FALSE(entry_of(m, "d"));  // unchanged and no longer supplied
}

// The pack's deepl entries rank below claude and above libre, so one pack loses "mine" and wins
// "cheap". After the reload "mine" comes from the store and "cheap" from the recorded pack, as its
// store line is gone.
TEST_F(MemoryPacks, HigherRankedTranslationStaysInMemoryAndOnDisk) {
    write_store("fa", {E("mine", "ترجمه من", "claude"), E("cheap", "ارزان", "libre")});
    TranslationMemory m = load("fa");
    memory_set_pack(m, "fa", {E("mine", "بسته", "deepl"), E("cheap", "بسته", "deepl")});
    EXPECT_EQ(ar_of(m, "mine"), "ترجمه من");
    EXPECT_EQ(ar_of(m, "cheap"), "بسته");
    EXPECT_EQ(store_keys("fa"), (Keys{"mine"}));
    memory_reload(m, "fa");
    EXPECT_EQ(ar_of(m, "mine"), "ترجمه من");
    EXPECT_EQ(ar_of(m, "cheap"), "بسته");
}

TEST_F(MemoryPacks, StoreRewriteIsAtomicAndKeepsOtherLines) {
    write_store("fa", {E("keep", "1", "libre"), E("drop", "2", "libre")});
    // Four lines in all: two for fa, one that is not sealed, and one for the same key "drop"
    // sealed under the label of another language. The pack may remove only the fa line for "drop",
    // which leaves three.
    write_text("memory-fa.dat", read_text("memory-fa.dat") + "foreign line\r\n" +
                                    seal_memory_text("memory/ar", serialize_entry(E("drop", "x", "libre"))));
    TranslationMemory m = load("fa");
    // The counter is compared with its value before the call, so writes made while setting up do
    // not matter.
    const uint64_t writes = atomic_write_counter();
    memory_set_pack(m, "fa", {E("drop", "بسته", "reviewed")});
    EXPECT_EQ(atomic_write_counter(), writes + 1);
    EXPECT_TRUE(tmp_files().empty());
    const std::string text = read_text("memory-fa.dat");
    std::vector<std::string_view> lines = split_lines(text);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "foreign line");  // lines of other labels and junk are kept as they were
    EXPECT_EQ(store_keys("fa"), (Keys{"keep"}));

    // Nothing to drop: the file is not rewritten.
    memory_set_pack(m, "fa", {E("drop", "بسته", "reviewed"), E("fresh", "3", "reviewed")});
    EXPECT_EQ(atomic_write_counter(), writes + 1);
}

// A pack takes effect only if its language is the loaded one and shared translations are on.
// Otherwise it is kept in m.packs, and neither the entries nor the store file change, so a later
// reload can still apply it.
TEST_F(MemoryPacks, OtherLanguageOrSwitchOffOnlyRecordsThePack) {
    write_store("fa", {E("k", "لیبره", "libre")});
    TranslationMemory m = load("fa");
    memory_set_pack(m, "ar", {E("k", "عربي", "reviewed")});
    EXPECT_EQ(ar_of(m, "k"), "لیبره");
    m.shared_translations = false;
    memory_set_pack(m, "fa", {E("k", "بسته", "reviewed")});
    EXPECT_EQ(ar_of(m, "k"), "لیبره");
    EXPECT_EQ(store_keys("fa"), (Keys{"k"}));
    EXPECT_EQ(m.packs.size(), 2u);

    // Switching on reloads and applies the pack of the language.
    m.shared_translations = true;
    memory_reload(m, "fa");
    EXPECT_EQ(ar_of(m, "k"), "بسته");
    // Reloading for another language applies the ar pack recorded at the start of the test.
    memory_reload(m, "ar");
    EXPECT_EQ(ar_of(m, "k"), "عربي");
}

// The shared-translations import hands the loaded list over and then an empty
// list, under one hold of the lock: the second call must not undo the first.
TEST_F(MemoryPacks, SharedImportCallPairLosesNothing) {
    write_store("fa", {E("libre key", "لیبره", "libre"), E("own key", "خودم", "deepl")});
    write_plain("reviewed.jsonl", {E("unrelated", "x", "reviewed")});
    TranslationMemory m = load("fa");
    const std::vector<Entry> shared = {E("libre key", "مشترک", "reviewed"), E("shared key", "مشترک ۲", "reviewed")};

    save_memory_file(m, "fa", shared);
    // Here an empty list leaves the pack as it is, while an empty list given to memory_set_pack
    // withdraws it.
    save_memory_file(m, "fa", {});

    EXPECT_EQ(ar_of(m, "libre key"), "مشترک");
    EXPECT_EQ(ar_of(m, "shared key"), "مشترک ۲");
    EXPECT_EQ(ar_of(m, "own key"), "خودم");
    EXPECT_EQ(m.packs.at("fa"), shared);
    EXPECT_EQ(store_keys("fa"), (Keys{"own key"}));
    // The reload rebuilds the entries: "own key" from the store and "shared key" from the pack
    // kept in m.packs.
    memory_reload(m, "fa");
    EXPECT_EQ(ar_of(m, "shared key"), "مشترک ۲");
    EXPECT_EQ(ar_of(m, "own key"), "خودم");

    // A real withdrawal still withdraws.
    memory_set_pack(m, "fa", {});
    EXPECT_FALSE(entry_of(m, "shared key"));
    EXPECT_TRUE(entry_of(m, "own key"));
}

// All packs handed over are recorded, but only the one for the language fresh was loaded with is
// applied; the ar pack waits for a reload.
TEST_F(MemoryPacks, AdoptLoadedAppliesOwnLanguagePack) {
    TranslationMemory fresh = load("fa");
    std::unordered_map<std::string, std::vector<Entry>> packs = {{"fa", {E("k", "v", "reviewed")}},
                                                                 {"ar", {E("a", "b", "reviewed")}}};
    memory_adopt_loaded(fresh, packs);
    EXPECT_EQ(ar_of(fresh, "k"), "v");
    EXPECT_FALSE(entry_of(fresh, "a"));
    EXPECT_EQ(fresh.packs, packs);
}

}  // namespace
}  // namespace quorin
