#pragma once
// The record of one remembered translation, its JSON form and the ranking of sources.
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorin {

struct Entry {
    std::string en;      // the memory key of the English line
    std::string ar;      // the translation in stored markup, whatever the target language
    std::string source;  // service id, "phrasebook" or "reviewed"

    bool operator==(const Entry&) const = default;
};

// Readable test failures.
void PrintTo(const Entry& entry, std::ostream* os);

// 6 "reviewed", 5 "phrasebook", 4 "claude"/"openai", 3 "deepl"/"azure"/"google",
// 2 "libre", 1 anything else. Case matters.
int memory_source_rank(std::string_view source);

// Whether a translation from `incoming` takes the place of one from `existing`:
// an equal or higher rank does.
inline bool memory_rank_replaces(std::string_view existing, std::string_view incoming) {
    return memory_source_rank(existing) <= memory_source_rank(incoming);
}

// Files the entry under its en unless the map holds a higher-ranked one there.
void memory_insert_ranked(std::unordered_map<std::string, Entry>& map, Entry entry);

// Appends {"en":…,"ar":…,"source":…} without white space.
void serialize_entry(const Entry& entry, std::string& out);
std::string serialize_entry(const Entry& entry);

// Reads an object with the three text members (others ignored, a repeated one is
// an error) or an array of exactly three texts; only white space may surround it.
std::optional<Entry> parse_entry(std::string_view json);

// The lines of a text, ended by "\n" or "\r\n"; a last line without an end counts.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace quorin
