#pragma once
// Turning recognised words into one cleaned line of text.
#include <string>
#include <string_view>
#include <vector>

#include "core/ocr/recognizer.h"

namespace quorin {

// The cleaned text of the words, or "" when it holds too few letters.
std::string words_to_line_text(const std::vector<OcrWord>& words);
// «you.are» → «you are»; dots between other parts are kept.
std::string split_dotted_word(std::string_view word);
// Drops leading tokens of the shapes controller glyphs are misread as («ooo», «oo0»).
std::string strip_noise_prefix(std::string_view text);
// Contractions, known misreadings and «were» → «we're»; spacing kept exactly.
std::string clean_line_text(std::string_view text);
// What follows a contraction's apostrophe («t», «s», «re», «ve», «ll», «d», «m»), in small letters.
bool contraction_ending(std::string_view lower);
// One word of a text in capitals re-cased; `capitalise_next` starts true for a text.
std::string recase_caps_word(std::string_view word, bool& capitalise_next);

}  // namespace quorin
