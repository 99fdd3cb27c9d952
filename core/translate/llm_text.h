#pragma once
// The language-model prompt of a line and the reading of its answer (colour
// tags, icon tags), and the word keys with which translated words are matched.
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/config.h"
#include "core/base/segment.h"
#include "core/translate/translator.h"

namespace quorin {

struct LlmPrompt {
    std::string system;
    std::string user;
    std::map<std::string, std::string> tags;  // colour tag number ("1", "2", ...) -> colour
};

// The word keys of one highlight's translations and the style their matches get.
struct HighlightKeys {
    std::vector<std::string> keys;
    std::string style;
};

// Empty, or a line feed, the heading and the first 1500 characters of the trimmed notes.
std::string player_notes_section(std::string_view llm_notes);
// The dialect's text for Arabic, else "<name> (<native>), natural and readable".
std::string target_language_description(const Config& settings);

LlmPrompt build_llm_prompt(const TranslatorState& state, const Config& settings, std::string_view line,
                           const std::vector<Highlight>& highlights, size_t icon_count);

// Reads the tagged answer into segments and records the line in the history.
std::vector<Segment> assemble_llm_translation(TranslatorState& state, std::string_view answer,
                                              const std::map<std::string, std::string>& tags,
                                              const std::vector<std::string>& icons, std::string_view line);

// Removes "<c…>" and "</c…>" tags; any other "<" stays.
std::string strip_angle_tags(std::string_view text);

// Lower-case letters and digits without Arabic vowel marks, one leading
// particle and the article dropped from longer words.
std::string arabic_word_key(std::string_view word);
// Equal, or both at least 3 characters and at least 0.8 alike.
bool similar_piece(std::string_view a, std::string_view b);
std::vector<std::string> word_keys_of_text(std::string_view text);

// The words of a translation, each styled by the first record one of whose keys it matches.
std::vector<Segment> split_at_markers(std::string_view translation, std::span<const HighlightKeys> records);

// The Arabic verbs that translate an English button verb (exact lower-case word).
std::optional<std::span<const std::string_view>> button_verb_in_arabic(std::string_view word);

}  // namespace quorin
