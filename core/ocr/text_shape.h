#pragma once
// Yes/no tests on the shape of a recognised text (headings, interface labels,
// controller prompts, file names) and the folds used to compare menu texts.
#include <string>
#include <string_view>

namespace quorin {

bool is_mostly_capitals(std::string_view text);
bool is_short_caps_label(std::string_view text);
bool looks_like_sentence(std::string_view text);
bool has_accents_or_dotted_words(std::string_view text);
bool is_button_prompt_text(std::string_view text);
// The letters of a text (Alphabetic property), lower-cased with the full
// mapping: the form in which read words are compared.
std::string letters_lower(std::string_view text);
// letters_lower, then common Latin accents folded.
std::string fold_text_for_match(std::string_view text);
std::string fold_latin_accents(std::string_view text);

}  // namespace quorin
