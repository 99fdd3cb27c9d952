#pragma once
// The translation memory of one target language: entries, word index, packs of
// shared translations, counters, and its sealed store file in the translation-db folder.
//
// Every operation on a shared memory runs while the caller holds the memory's
// mutex, including the file work; load_memory builds a value nobody sees yet.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/base/result.h"
#include "core/memory/entry.h"
#include "core/memory/similarity.h"

namespace quorin {

namespace fs = std::filesystem;

// An entry as the memory files it. The id numbers it in the word index; chars
// (the key's length in characters) and braces (its number of "{") are what the
// fuzzy look-up tests before any distance.
struct MemorySlot {
    Entry entry;
    uint32_t id = 0;
    uint32_t chars = 0;
    uint32_t braces = 0;
};

using MemoryEntries = std::unordered_map<std::string, MemorySlot>;
using MemoryNode = MemoryEntries::value_type;

// One key in a posting list, with the tests of the fuzzy look-up at hand so that
// walking a long list reads only the list.
struct MemoryPosting {
    uint32_t id;
    uint32_t chars;
    uint32_t braces;
};
using MemoryPostingList = std::vector<MemoryPosting>;  // in insertion order

struct TranslationMemory {
    fs::path folder;
    std::string lang;
    fs::path store_path;
    // Change only through memory_put / memory_remove: they keep the index and the cache right.
    MemoryEntries entries;
    std::unordered_map<std::string, MemoryPostingList> word_index;
    std::unordered_map<std::string, std::vector<Entry>> packs;
    uint64_t hits = 0;
    uint64_t misses = 0;
    double hit_ms = 0;
    double miss_ms = 0;
    // Looked-up key -> key of its fuzzy match, or nullopt for "no match".
    std::unordered_map<std::string, std::optional<std::string>> fuzzy_cache;
    bool shared_translations = true;

    // Sealed lines whose append failed (a full disk), per store file, oldest
    // first: every store tries them again before its own line, and a rebuild
    // keeps them, so nothing learnt is lost while the file cannot be written.
    std::map<fs::path, std::string> unsaved;
    // Why the last append failed; empty while the store is written.
    std::string store_failure;

    // Id -> entry node (nullptr while the id is free). Nodes stay put until erased.
    std::vector<const MemoryNode*> nodes;
    // Id -> character counts of the key without spaces: the fuzzy look-up's
    // first test reads this dense table, not the scattered nodes.
    std::vector<CharHistogram> sketches;
    std::vector<uint32_t> free_ids;
    // Reused by fuzzy look-ups: which ids the current look-up has seen.
    struct Scratch {
        std::vector<uint32_t> stamp;
        std::vector<uint32_t> slot;
        uint32_t epoch = 0;
        std::vector<std::pair<uint32_t, uint32_t>> candidates;
        std::vector<uint32_t> order;
    } scratch;

    TranslationMemory() = default;
    TranslationMemory(TranslationMemory&&) = default;
    TranslationMemory& operator=(TranslationMemory&&) = default;
    TranslationMemory(const TranslationMemory&) = delete;
    TranslationMemory& operator=(const TranslationMemory&) = delete;
};

struct MemoryStats {
    uint64_t entries = 0;
    uint64_t reviewed = 0;
    uint64_t hits = 0;
    uint64_t misses = 0;
    double avg_hit_ms = 0;
    double avg_miss_ms = 0;
};

// The words of a key split at single spaces, in order (empty words kept).
std::vector<std::string_view> memory_key_split(std::string_view key);
// Its distinct words, in byte order.
std::vector<std::string_view> memory_key_words(std::string_view key);

std::string memory_label(std::string_view lang);                              // "memory/" lang
fs::path memory_store_path(const fs::path& folder, std::string_view lang);  // "memory-" lang ".dat"

// Files the entry under the key, replacing an earlier one; indexes a new key's words.
void memory_put(TranslationMemory& m, const std::string& key, Entry entry);
// Drops the key and its postings; true when it was there.
bool memory_remove(TranslationMemory& m, const std::string& key);

TranslationMemory load_memory(const fs::path& folder, std::string_view lang);
// The same entries, for a process that must not touch the files a running
// program owns: nothing is taken over or rewritten, and the result has no store
// path, so what it learns stays in memory.
TranslationMemory read_memory(const fs::path& folder, std::string_view lang);

// Sets the pack of a language; applies it when it is the memory's language and
// shared translations are on. An empty list withdraws the previous pack's entries
// that were not changed since.
void memory_set_pack(TranslationMemory& m, const std::string& lang, std::vector<Entry> entries);
// The hand-over of an installed pack: like memory_set_pack, but an empty list
// hands nothing over and withdraws nothing.
void save_memory_file(TranslationMemory& m, const std::string& lang, std::vector<Entry> entries);

void memory_adopt_loaded(TranslationMemory& fresh, std::unordered_map<std::string, std::vector<Entry>> packs);
// Rebuilds from the files for the language, keeping counters, switch and packs.
void memory_reload(TranslationMemory& m, std::string_view lang);
// Deletes the language's store file and rebuilds; reviewed entries and the pack come back.
void memory_clear_all(TranslationMemory& m);
MemoryStats memory_stats(const TranslationMemory& m);
// Counts one line answered from the memory (or translated otherwise) and its time.
void memory_count_line(TranslationMemory& m, bool from_memory, double ms);

// One sealed line: sealed text and "\n".
std::string seal_memory_text(std::string_view label, std::string_view json);
std::string seal_memory_entry(std::string_view label, const std::vector<Entry>& entries);
// Seals, unchanged, the lines of an older plain file that read as an Entry.
std::string seal_legacy_memory_lines(std::string_view label, std::string_view text);

// Appends sealed lines to a store file, creating its folder (0700) and the file
// (0600); with sync, the lines are on disk when it returns. A failed append
// leaves the file as it was; the error carries the system's text.
Status append_store_lines(const fs::path& path, std::string_view lines, bool sync);

// Appends the unsaved lines. Answers a text for the user when the store's
// state changed: the first failure, or the first success after failures.
std::optional<std::string> memory_save_unsaved(TranslationMemory& m);

}  // namespace quorin
