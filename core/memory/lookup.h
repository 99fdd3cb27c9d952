#pragma once
// Look-up and store: the memory key of a line, exact and fuzzy look-up with the
// carrying over of numbers, the stored markup of a translation and the partial
// look-up of a line still appearing. The caller holds the memory's mutex.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/memory/memory.h"
#include "core/base/segment.h"

namespace quorin {

struct MemoryHit {
    std::vector<Segment> segments;
    std::string source;
};

struct PartialMemoryHit {
    std::string en;  // the key of the entry found
    std::string text;
    std::string source;
};

// Byte offsets of a run of digits (ASCII, Arabic-Indic, Extended Arabic-Indic),
// with single "," "." ":" between digits.
struct NumberRun {
    size_t start = 0;
    size_t end = 0;
    bool operator==(const NumberRun&) const = default;
};

// Lower-case words of letters, digits and apostrophes and placeholder tokens
// {1}, {2}… numbered in line order; empty when the line holds nothing to keep.
std::string memory_key(std::string_view line);

std::vector<NumberRun> find_number_runs(std::string_view text);

// The stored markup of a translation: icon segments as "{n}", other styled
// segments as "<cn>text</cn>", plain text as itself with "{" written "{{" and
// "<c" / "</c" written "<<c" / "<</c", so that text never reads back as a tag.
std::string memory_markup(const std::vector<Segment>& segments);

// Rebuilds segments from stored markup: slot n takes the n-th icon, run n the
// style of the n-th styled segment. Malformed tags read as plain text.
std::vector<Segment> fill_number_slots(std::string_view markup, const std::vector<std::string>& icons,
                                       const std::vector<Segment>& styled);

// The entry of the key, or of its fuzzy match; updates the fuzzy cache.
const Entry* memory_fuzzy_find(TranslationMemory& m, const std::string& key);

std::optional<MemoryHit> memory_lookup(TranslationMemory& m, std::string_view line,
                                       const std::vector<std::string>& icons, const std::vector<Segment>& styled);
std::optional<PartialMemoryHit> memory_lookup_partial(TranslationMemory& m, std::string_view line);

// The segments' texts, icons written "{name}", trimmed.
std::string memory_entry_texts(const std::vector<Segment>& segments);

bool memory_has(TranslationMemory& m, std::string_view line);
// The stored key of the entry the line finds.
std::optional<std::string> memory_fuzzy_text(TranslationMemory& m, std::string_view line);

// Remembers a translation and appends it to the store file as one sealed line
// (after any lines an earlier store could not write). Answers a text for the
// user when the file's state changed (see memory_save_unsaved).
std::optional<std::string> memory_store(TranslationMemory& m, std::string_view line,
                                        const std::vector<Segment>& translation, std::string_view source);

}  // namespace quorin
