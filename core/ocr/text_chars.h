#pragma once
// Character classes shared by the text readers. The word scores count a letter
// as an ASCII letter or, from U+00AA upward, an alphabetic character.
#include <string>
#include <string_view>
#include <vector>

#include "core/base/unicode.h"
#include "core/ocr/recognizer.h"

namespace quorin::ocr_chars {

inline bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
inline bool is_ascii_upper(char32_t c) { return c >= U'A' && c <= U'Z'; }
inline bool is_ascii_lower(char32_t c) { return c >= U'a' && c <= U'z'; }
inline bool is_ascii_alnum(char32_t c) { return is_ascii_letter(c) || is_digit(c); }

// ASCII letter, or from U+00AA upward a character with the Alphabetic property.
inline bool is_word_letter(char32_t c) { return is_ascii_letter(c) || (c >= 0xAA && is_letter(c)); }
// The same, with digits and (from U+00AA upward) numeric characters.
inline bool is_word_alnum(char32_t c) { return is_ascii_alnum(c) || (c >= 0xAA && (is_letter(c) || is_numeric(c))); }

// Upper-case letter as the English test reads it: A–Z, or from U+00C0 upward Uppercase.
inline bool is_test_upper(char32_t c) { return is_ascii_upper(c) || (c >= 0xC0 && is_upper(c)); }
// Lower-case letter: a–z, or from U+00AA upward Lowercase.
inline bool is_test_lower(char32_t c) { return is_ascii_lower(c) || (c >= 0xAA && is_lower(c)); }

// Word texts joined with single spaces.
std::string join_texts(const std::vector<OcrWord>& words);

// The first character of a text upper-cased (full mapping), the rest unchanged.
std::string upper_first(std::string_view text);

}  // namespace quorin::ocr_chars
