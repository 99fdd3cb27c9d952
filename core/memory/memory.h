#pragma once
// The translation memory of one target language: entries, word index, packs of
// shared translations, counters, and its sealed store file in the translation-db folder.
//
// Every operation on a shared memory runs while the caller holds the memory's
// mutex, including the file work; load_memory builds a value nobody sees yet.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/memory/entry.h"

namespace quorin {

namespace fs = std::filesystem;

// An entry as the memory files it, with what the fuzzy look-up tests before any
// distance: the key's length in characters and its number of "{".
struct MemorySlot {
    Entry entry;
    uint32_t chars = 0;
    uint32_t braces = 0;
};

using MemoryEntries = std::unordered_map<std::string, MemorySlot>;
// Posting lists point at the entries' own nodes (stable until the key is removed),
// in insertion order.
using MemoryPosting = std::vector<const MemoryEntries::value_type*>;

struct TranslationMemory {
    fs::path folder;
    std::string lang;
    fs::path store_path;
    // Change only through memory_put / memory_remove: they keep the index and the cache right.
    MemoryEntries entries;
    std::unordered_map<std::string, MemoryPosting> word_index;
    std::unordered_map<std::string, std::vector<Entry>> packs;
    uint64_t hits = 0;
    uint64_t misses = 0;
    double hit_ms = 0;
    double miss_ms = 0;
    // Looked-up key -> key of its fuzzy match, or nullopt for "no match".
    std::unordered_map<std::string, std::optional<std::string>> fuzzy_cache;
    bool shared_translations = true;

    TranslationMemory() = default;
    TranslationMemory(TranslationMemory&&) = default;
    TranslationMemory& operator=(TranslationMemory&&) = default;
    // A copy would leave the posting lists pointing into the original.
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
// (0600); with sync, the lines are on disk when it returns.
bool append_store_lines(const fs::path& path, std::string_view lines, bool sync);

}  // namespace quorin
