/*
 * Walks UTF-8 text by character while keeping positions in bytes, so a trim or an offset always
 * falls on a character boundary. The forward and backward decoders advance a byte position passed
 * by reference; the trims, letter scans and offsets are loops over them. The ASCII helpers work on
 * single bytes instead and return new strings.
 */
#include "core/speaker/text_scan.h"

#include <unicode/utf8.h>

#include "core/base/unicode.h"

namespace quorin::speaker_text {

// Needs i < s.size(), because U8_NEXT reads a byte before it looks at the length. A malformed
// sequence still moves i forward, so the loops built on this end.
char32_t next_char(std::string_view s, size_t& i) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    int32_t at = static_cast<int32_t>(i);
    UChar32 c;
    U8_NEXT(p, at, static_cast<int32_t>(s.size()), c);
    i = static_cast<size_t>(at);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

char32_t prev_char(std::string_view s, size_t& end) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    int32_t at = static_cast<int32_t>(end);
    UChar32 c;
    U8_PREV(p, 0, at, c);
    end = static_cast<size_t>(at);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

std::string_view trim_start(std::string_view s) { return strip_leading(s, is_whitespace); }
std::string_view trim_end(std::string_view s) { return strip_trailing(s, is_whitespace); }
std::string_view trim_both(std::string_view s) { return trim_end(trim_start(s)); }

bool is_name_letter(char32_t c) {
    if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
    return c >= 0xAA && is_letter(c);
}

size_t count_letters(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size();)
        if (is_name_letter(next_char(s, i))) ++n;
    return n;
}

std::string lower_letters(std::string_view s) {
    std::string letters;
    for (size_t i = 0; i < s.size();) {
        size_t start = i;
        // Copies the original bytes of each letter, so O'Neil-2 gives "oneil".
        if (is_name_letter(next_char(s, i))) letters.append(s.substr(start, i - start));
    }
    return to_lower(letters);
}

bool is_ascii_upper(char32_t c) { return c >= U'A' && c <= U'Z'; }

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    // Bytes of multi-byte characters are all 0x80 or above, so this cannot damage them.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
    // An empty pattern matches at every position and the loop would not end.
    if (from.empty()) return s;
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

size_t offset_after_chars(std::string_view s, size_t n) {
    size_t i = 0;
    for (size_t k = 0; k < n && i < s.size(); ++k) next_char(s, i);
    return i;
}

}  // namespace quorin::speaker_text
