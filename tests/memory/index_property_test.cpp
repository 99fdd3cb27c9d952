// Random puts, stores, packs, look-ups and clears keep the word index exactly
// in step with the entries, and the fuzzy cache never names a missing key.
#include <random>
#include <set>

#include "tests/memory/memory_fixture.h"

namespace quorin {
namespace {

using test::E;

// Every key stands exactly once in the list of each of its distinct words; lists
// hold only nodes of the entry map and are never empty.
::testing::AssertionResult index_consistent(const TranslationMemory& m) {
    size_t postings = 0;
    for (const auto& [word, list] : m.word_index) {
        if (list.empty()) return ::testing::AssertionFailure() << "empty list for '" << word << "'";
        std::set<const MemoryEntries::value_type*> distinct(list.begin(), list.end());
        if (distinct.size() != list.size()) return ::testing::AssertionFailure() << "repeated key under '" << word << "'";
        for (const auto* node : list) {
            auto it = m.entries.find(node->first);
            if (it == m.entries.end() || &*it != node)
                return ::testing::AssertionFailure() << "stale key '" << node->first << "' under '" << word << "'";
            auto words = memory_key_words(node->first);
            if (std::find(words.begin(), words.end(), word) == words.end())
                return ::testing::AssertionFailure() << "'" << node->first << "' filed under '" << word << "'";
        }
        postings += list.size();
    }
    size_t expected = 0;
    for (const auto& node : m.entries) {
        for (std::string_view w : memory_key_words(node.first)) {
            ++expected;
            auto it = m.word_index.find(std::string(w));
            if (it == m.word_index.end() || std::find(it->second.begin(), it->second.end(), &node) == it->second.end())
                return ::testing::AssertionFailure() << "'" << node.first << "' missing under '" << w << "'";
        }
    }
    if (postings != expected) return ::testing::AssertionFailure() << postings << " postings, " << expected << " expected";
    for (const auto& [key, match] : m.fuzzy_cache) {
        if (match && !m.entries.count(*match)) return ::testing::AssertionFailure() << "cache names missing '" << *match << "'";
    }
    return ::testing::AssertionSuccess();
}

class IndexProperty : public test::MemoryFolder {};

TEST_F(IndexProperty, RandomOperationsKeepIndexConsistent) {
    std::mt19937 rng(20240611);
    const std::vector<std::string> words = {"the", "door", "open", "red", "car", "{1}", "go", "now", "5", "gate"};
    const std::vector<std::string> sources = {"libre", "deepl", "claude", "phrasebook", "reviewed", "local"};
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    auto random_key = [&] {
        std::string key;
        size_t n = 1 + pick(4);
        for (size_t i = 0; i < n; ++i) key += (i ? " " : "") + words[pick(words.size())];
        return key;
    };
    auto random_entry = [&] {
        std::string key = random_key();
        return E(key, "t" + std::to_string(pick(3)), sources[pick(sources.size())]);
    };
    write_plain("reviewed.jsonl", {E("the door", "در", "x"), E("open the gate", "باز", "x")});

    TranslationMemory m = load("ar");
    for (int op = 0; op < 10000; ++op) {
        const size_t kind = pick(100);
        if (kind < 40) {
            Entry e = random_entry();
            memory_put(m, e.en, e);
        } else if (kind < 55) {
            memory_store(m, random_key(), {{"t" + std::to_string(pick(3)), std::nullopt}}, sources[pick(sources.size())]);
        } else if (kind < 75) {
            std::vector<Entry> pack;
            if (pick(4) != 0) {
                for (size_t i = 0, n = 1 + pick(6); i < n; ++i) pack.push_back(random_entry());
            }
            memory_set_pack(m, pick(5) ? "ar" : "fa", pack);
        } else if (kind < 95) {
            (void)memory_lookup(m, random_key() + " " + words[pick(words.size())], {}, {});
        } else if (kind < 98) {
            m.shared_translations = pick(4) != 0;
            memory_reload(m, "ar");
        } else {
            memory_clear_all(m);
        }
        ASSERT_TRUE(index_consistent(m)) << "after operation " << op << " (kind " << kind << ")";
    }
}

}  // namespace
}  // namespace quorin
