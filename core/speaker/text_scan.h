#pragma once
// UTF-8 scanning for the speaker code: the rules work on characters, but their results
// must stay views into the caller's line, so these walk the bytes instead of copying.
#include <cstddef>
#include <string>
#include <string_view>

namespace quorin::speaker_text {

// Decodes the character at byte i and moves i past it; a broken byte reads as U+FFFD.
char32_t next_char(std::string_view s, size_t& i);
// Decodes the character that ends at byte end and moves end to its first byte.
char32_t prev_char(std::string_view s, size_t& end);

std::string_view trim_start(std::string_view s);  // Unicode white space
std::string_view trim_end(std::string_view s);
std::string_view trim_both(std::string_view s);

// Drops every trailing character for which is_mark holds.
template <class Pred>
std::string_view strip_trailing(std::string_view s, Pred is_mark) {
    size_t end = s.size();
    while (end > 0) {
        size_t at = end;
        if (!is_mark(prev_char(s, at))) break;
        end = at;
    }
    return s.substr(0, end);
}

// Drops every leading character for which is_mark holds.
template <class Pred>
std::string_view strip_leading(std::string_view s, Pred is_mark) {
    size_t i = 0;
    while (i < s.size()) {
        size_t at = i;
        if (!is_mark(next_char(s, at))) break;
        i = at;
    }
    return s.substr(i);
}

// A letter: an ASCII letter or an alphabetic character from U+00AA on.
bool is_name_letter(char32_t c);
size_t count_letters(std::string_view s);
inline bool has_two_letters(std::string_view s) { return count_letters(s) >= 2; }
// The letters of s, in order, lower-cased (full case mapping).
std::string lower_letters(std::string_view s);

bool is_ascii_upper(char32_t c);
std::string ascii_lower(std::string_view s);
bool equals_ascii_nocase(std::string_view a, std::string_view b);

// Every non-overlapping occurrence of from, left to right, replaced by to.
std::string replace_all(std::string s, std::string_view from, std::string_view to);

// Byte offset just after the first n characters of s (s.size() when it is shorter).
size_t offset_after_chars(std::string_view s, size_t n);

}  // namespace quorin::speaker_text
