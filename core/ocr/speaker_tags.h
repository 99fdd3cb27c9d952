#pragma once
// Speaker tags at the start of a line: «JOHN:», «Mary Jane:», «CAPTAIN - PRICE:».
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorin {

// The name of a one-word tag without its colon (a view into `word`), or none.
std::optional<std::string_view> speaker_tag_name(std::string_view word);

// How many leading words (1, 2 or 3) form a speaker tag, or none.
std::optional<size_t> find_speaker_tag_words(const std::vector<std::string>& words);

// Not empty and made only of dash characters.
bool is_dash_word(std::string_view word);

}  // namespace quorin
