// Random puts, stores, packs, look-ups and clears keep the word index exactly
// in step with the entries, and the fuzzy cache never names a missing key.
#include <random>
#include <set>

#include "core/base/unicode.h"
#include "tests/memory/memory_fixture.h"

namespace quorin {
namespace {

using test::E;

// Every key stands exactly once in the list of each of its distinct words, with
// its own length and "{" count; lists name only live entries and are never
// empty; the id table and the free ids agree with the entries.
::testing::AssertionResult index_consistent(const TranslationMemory& m) {
    auto fail = [] { return ::testing::AssertionFailure(); };
    size_t live = 0;
    for (uint32_t id = 0; id < m.nodes.size(); ++id) {
        const MemoryNode* node = m.nodes[id];
        if (!node) continue;
        ++live;
        auto it = m.entries.find(node->first);
        // The slot must point at the very element the map holds, not at one with an equal key, and
        // that element must carry the slot's number back.
        if (it == m.entries.end() || &*it != node || it->second.id != id) return fail() << "id " << id << " is stale";
    }
    // A slot is either live or free, so five slots with two free ids need exactly three entries.
    if (live != m.entries.size() || live + m.free_ids.size() != m.nodes.size())
        return fail() << live << " live ids, " << m.entries.size() << " entries, " << m.free_ids.size() << " free";
    size_t postings = 0;
    for (const auto& [word, list] : m.word_index) {
        if (list.empty()) return fail() << "empty list for '" << word << "'";
        std::set<uint32_t> distinct;
        for (const MemoryPosting& p : list) {
            // Ids stand for keys here, so a second insert of the same id means the key was filed
            // twice under this word.
            if (!distinct.insert(p.id).second) return fail() << "repeated key under '" << word << "'";
            const MemoryNode* node = p.id < m.nodes.size() ? m.nodes[p.id] : nullptr;
            if (!node) return fail() << "dead id under '" << word << "'";
            // The length is compared through char_count and not size(), which would count the
            // bytes of the Persian or Arabic letters in a key.
            if (p.chars != char_count(node->first) || p.braces != std::count(node->first.begin(), node->first.end(), '{'))
                return fail() << "wrong lengths for '" << node->first << "'";
            auto words = memory_key_words(node->first);
            if (std::find(words.begin(), words.end(), word) == words.end())
                return fail() << "'" << node->first << "' filed under '" << word << "'";
        }
        postings += list.size();
    }
    // The walk above shows that no posting is wrong; this one goes from the entries to the lists
    // and shows that none is missing. The totals are then compared as well.
    size_t expected = 0;
    for (const auto& node : m.entries) {
        for (std::string_view w : memory_key_words(node.first)) {
            ++expected;
            auto it = m.word_index.find(std::string(w));
            const uint32_t id = node.second.id;
            if (it == m.word_index.end() ||
                std::none_of(it->second.begin(), it->second.end(), [id](const MemoryPosting& p) { return p.id == id; }))
                return fail() << "'" << node.first << "' missing under '" << w << "'";
        }
    }
    if (postings != expected) return fail() << postings << " postings, " << expected << " expected";
    for (const auto& [key, match] : m.fuzzy_cache) {
        // An empty match is a remembered failure and names no key, so only filled ones are looked
        // up.
        if (match && !m.entries.count(*match)) return fail() << "cache names missing '" << *match << "'";
    }
    return ::testing::AssertionSuccess();
}

class IndexProperty : public test::MemoryFolder {};

TEST_F(IndexProperty, RandomOperationsKeepIndexConsistent) {
    // The fixed seed repeats the same sequence with the same standard library, so a failing
    // operation can be reached again.
    std::mt19937 rng(20240611);
    // Few words and short keys make the same key come up often, so replacing, ranking and removing
    // are exercised and not only adding.
    const std::vector<std::string> words = {"the", "door", "open", "red", "car", "{1}", "go", "now", "5", "gate"};
    const std::vector<std::string> sources = {"libre", "deepl", "claude", "phrasebook", "reviewed", "local"};
    // Gives 0 to n - 1. n must be at least 1, because 0 - 1 wraps round to the largest size_t.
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
    // Both keys can also come out of random_key, so the random operations run into reviewed
    // entries too.
    write_plain("reviewed.jsonl", {E("the door", "در", "x"), E("open the gate", "باز", "x")});

    TranslationMemory m = load("ar");
    for (int op = 0; op < 10000; ++op) {
        // Of 100 values, 40 put, 15 store, 20 set a pack, 20 look up, 3 reload and 2 clear. Clears
        // are kept rare so that the index has time to grow between them.
        const size_t kind = pick(100);
        if (kind < 40) {
            Entry e = random_entry();
            memory_put(m, e.en, e);
        } else if (kind < 55) {
            memory_store(m, random_key(), {{"t" + std::to_string(pick(3)), std::nullopt}}, sources[pick(sources.size())]);
        } else if (kind < 75) {
            std::vector<Entry> pack;
            // One pack in four stays empty, and one in five goes to fa, which is not the loaded
            // language.
            if (pick(4) != 0) {
                for (size_t i = 0, n = 1 + pick(6); i < n; ++i) pack.push_back(random_entry());
            }
            memory_set_pack(m, pick(5) ? "ar" : "fa", pack);
        } else if (kind < 95) {
            (void)memory_lookup(m, random_key() + " " + words[pick(words.size())], {}, {});
        } else if (kind < 98) {
            // Sharing is switched off in about one reload out of four, so the index is rebuilt
            // both with the packs and without them.
            m.shared_translations = pick(4) != 0;
            memory_reload(m, "ar");
        } else {
            memory_clear_all(m);
        }
        // Checking after each operation stops at the first one that breaks the index, not at a
        // later one that merely shows the damage.
        ASSERT_TRUE(index_consistent(m)) << "after operation " << op << " (kind " << kind << ")";
    }
}

}  // namespace
}  // namespace quorin
