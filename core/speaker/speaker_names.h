#pragma once
// Speaker names, roles, spoken languages and sound descriptions in the target language.
// Arabic, Persian and Urdu write names in Arabic script from built-in tables and rules;
// every other target keeps the name as read. Also owns the name lists that subtitle
// speaker detection tests names against.
//
// All tables are read-only; the parsed ones are built once on first use (safe against
// concurrent first callers) and live until the process ends.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorin {

// A dictionary name written with a hyphen or an apostrophe (Bae-Luxe, Dre'Quan), which
// OCR often reads without it.
struct CompoundName {
    std::string whole;
    std::string first;
    std::string second;

    bool operator==(const CompoundName&) const = default;
};

// English text → Arabic text, in table order.
using TextTable = std::vector<std::pair<std::string, std::string>>;

// Typographic apostrophes and dashes become ' and -; everything else is copied.
std::string normalize_name_punctuation(std::string_view text);

// 1 − Levenshtein distance / longer length, both texts lower-cased; 1 for two empty texts.
double name_similarity(std::string_view a, std::string_view b);

// The name in the target language; translation is the caller's translation of the name
// (from the memory, or for role words from the translation chain), used only for
// Arabic-script targets and only when it looks like a name.
std::string speaker_name_in_language(std::string_view target, std::string_view name,
                                     std::optional<std::string_view> translation = std::nullopt);
std::string translate_speaker_name(std::string_view target, std::string_view name,
                                   std::optional<std::string_view> translation = std::nullopt);

// Look-ups by lower-case key.
std::optional<std::string> known_character_name(std::string_view key);
std::optional<std::string> dictionary_speaker_name(std::string_view key);

bool is_speaker_name(std::string_view name);
// Role names ("The Cop", "Guard 2", "Officer Vizor") in Arabic.
std::optional<std::string> resolve_character_name(std::string_view name);

// "بالإسبانية:" for ("ar", "Spanish"); none for other targets or unknown languages.
std::optional<std::string> arabic_language_tag(std::string_view target, std::string_view language);
// A bracketed sound description ("Laughs!") in Arabic, for the target "ar" only.
std::optional<std::string> arabic_trim_tail(std::string_view target, std::string_view text);

// The built-in lists, parsed on first use.
const std::unordered_map<std::string, std::string>& speaker_names_dictionary();
const std::vector<CompoundName>& compound_speaker_names();
const TextTable& speaker_roles();
const TextTable& sound_cues();
// Fixed tables (lower-case English, Arabic or Persian spelling; English as subtitles write it).
const TextTable& known_characters();
const TextTable& known_characters_fa();
const TextTable& spoken_languages();

// Parsers of the name text (also used by the tests on texts of their own). Lines are cut
// at LF, then at the first TAB; key and value are trimmed (which drops a CR); lines
// without a TAB or with an empty side are skipped.
std::unordered_map<std::string, std::string> parse_speaker_names(std::string_view text);
std::vector<CompoundName> parse_compound_names(std::string_view text);
TextTable parse_text_table(std::string_view text);
// A name without spaces cut at its first hyphen or apostrophe; none otherwise.
std::optional<std::pair<std::string_view, std::string_view>> compound_split(std::string_view name);

}  // namespace quorin
