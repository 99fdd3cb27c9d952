#pragma once
// Unicode helpers over ICU. Letters and white space follow the Unicode
// properties (Alphabetic, White_Space); case mapping is the full, locale-free one.
#include <string>
#include <string_view>
#include <vector>

namespace quorin {

// Invalid UTF-8 becomes U+FFFD.
std::u32string to_u32(std::string_view utf8);
std::string to_utf8(std::u32string_view text);
std::string to_utf8(char32_t c);
size_t char_count(std::string_view utf8);
// Cuts to at most n code points.
std::string take_chars(std::string_view utf8, size_t n);

bool is_letter(char32_t c);        // Alphabetic property
bool is_numeric(char32_t c);       // general categories Nd, Nl, No
bool is_alphanumeric(char32_t c);  // letter or numeric
bool is_digit(char32_t c);         // ASCII 0-9
bool is_whitespace(char32_t c);    // White_Space property
bool is_upper(char32_t c);         // Uppercase property
bool is_lower(char32_t c);         // Lowercase property
bool is_arabic_script(char32_t c);

std::string to_lower(std::string_view utf8);
std::string to_upper(std::string_view utf8);
std::string trim(std::string_view utf8);  // Unicode white space at both ends

// Pieces between runs of white space; no empty pieces.
std::vector<std::string_view> split_whitespace(std::string_view utf8);

// Levenshtein distance counted in code points.
size_t edit_distance(std::u32string_view a, std::u32string_view b);
size_t edit_distance(std::string_view a_utf8, std::string_view b_utf8);

}  // namespace quorin
