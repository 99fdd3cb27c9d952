#pragma once
// Speaker tags at the start of subtitle lines: «JOHN:», «Mary Jane:», «CAPTAIN - PRICE:».
// Pure functions; counts are in characters.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorin {

// The name of a one-word tag ("NAME:") without its colon, or none.
std::optional<std::string_view> speaker_tag_name(std::string_view word);

// How many leading words (1, 2 or 3) form a speaker tag; none when the words do not begin
// with one.
std::optional<size_t> find_speaker_tag_words(std::span<const std::string_view> words);
std::optional<size_t> find_speaker_tag_words(std::span<const std::string> words);

// A word made only of hyphens and dashes.
bool is_dash_word(std::string_view word);

struct SpeakerTag {
    std::string tag;        // tidied, with its colon
    std::string_view rest;  // the text after the tag, leading white space removed
};
std::optional<SpeakerTag> split_speaker_tag(std::string_view text);

// Removes the spaces OCR puts around hyphens and apostrophes in names.
std::string tidy_hyphen_apostrophe_spacing(std::string_view text);

}  // namespace quorin
