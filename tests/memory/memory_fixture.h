/*
 * Gives each test its own folder, writes the memory's files there as plain JSON lines or as sealed
 * lines, and loads a TranslationMemory from them. Files have to be written before load, or be
 * followed by a reload, because the loaded memory is a separate object. What a test changed can
 * then be checked on two sides: the store file, by opening its lines again under the language's
 * label, and the loaded memory, through the free functions that look up a key.
 */
#pragma once
// A translation-db folder in a temp folder, with writers for its plain and sealed files.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/base/files.h"
#include "core/memory/lookup.h"
#include "core/memory/memory.h"
#include "core/secure/sealed.h"
#include "tests/support/temp_dir.h"

namespace quorin::test {

// All three arguments are strings, so a swapped order still compiles: key text, translation,
// source.
inline Entry E(std::string en, std::string ar, std::string source) {
    return Entry{std::move(en), std::move(ar), std::move(source)};
}

class MemoryFolder : public ::testing::Test {
protected:
    TempDir tmp;
    // Names the folder without creating it; write_text does that on first use.
    fs::path dir() const { return tmp.path() / "db"; }
    fs::path file(const std::string& name) const { return dir() / name; }

    void write_text(const std::string& name, const std::string& text) {
        // ASSERT_TRUE returns from this function only, so the calling test carries on after a
        // failure.
        ASSERT_TRUE(make_private_dirs(dir()).ok());
        // Replaces the whole file. The temporary stream closes at the end of the statement, so the
        // text is on disk before a load, and binary mode keeps line ends as given.
        std::ofstream(file(name), std::ios::binary) << text;
    }
    static std::string jsonl(const std::vector<Entry>& entries) {
        std::string out;
        for (const Entry& e : entries) out += serialize_entry(e) + "\n";
        return out;
    }
    void write_plain(const std::string& name, const std::vector<Entry>& entries) { write_text(name, jsonl(entries)); }
    void write_store(const std::string& lang, const std::vector<Entry>& entries) {
        write_text("memory-" + lang + ".dat", seal_memory_entry(memory_label(lang), entries));
    }
    // A file that cannot be read gives the same empty string as an empty one; use exists to tell a
    // missing file apart.
    std::string read_text(const std::string& name) const { return read_file(file(name)).value_or(""); }
    bool exists(const std::string& name) const { return fs::exists(file(name)); }

    // The entries of a store file that open under the language's label, in file order.
    std::vector<Entry> store_entries(const std::string& lang) const {
        std::vector<Entry> out;
        // Kept in a variable because the lines are views into it.
        const std::string text = read_text("memory-" + lang + ".dat");
        for (std::string_view line : split_lines(text)) {
            // Lines sealed under another label and lines that are not sealed at all fail to open
            // and are skipped.
            if (auto json = open_secret(memory_label(lang), line)) {
                if (auto e = parse_entry(*json)) out.push_back(*e);
            }
        }
        return out;
    }
    // Counts lines whether or not they open, so it can exceed the size of store_entries.
    size_t store_lines(const std::string& lang) const {
        return split_lines(read_text("memory-" + lang + ".dat")).size();
    }

    TranslationMemory load(const std::string& lang) { return load_memory(dir(), lang); }
};

// The entry filed under a key, or nullptr.
inline const Entry* entry_of(const TranslationMemory& m, const std::string& key) {
    auto it = m.entries.find(key);
    return it == m.entries.end() ? nullptr : &it->second.entry;
}

// The translation or source filed under a key; nothing when the key is absent.
inline std::optional<std::string> ar_of(const TranslationMemory& m, const std::string& key) {
    const Entry* e = entry_of(m, key);
    return e ? std::optional<std::string>(e->ar) : std::nullopt;
}
inline std::optional<std::string> source_of(const TranslationMemory& m, const std::string& key) {
    const Entry* e = entry_of(m, key);
    return e ? std::optional<std::string>(e->source) : std::nullopt;
}

inline std::string text_of(const std::vector<Segment>& segments) { return memory_entry_texts(segments); }

}  // namespace quorin::test
