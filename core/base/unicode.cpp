/*
 * Decodes, classifies, case-maps and compares UTF-8 text with ICU. The functions that walk a
 * string use U8_NEXT or U8_PREV, which give a negative value for an ill-formed sequence and still
 * move on, so the loops end on bad input. Trimming and splitting treat such bytes as content, not
 * white space. Offsets are int32_t, as ICU expects, so a text must stay below 2 GiB.
 */
#include "core/base/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

namespace quorin {

std::u32string to_u32(std::string_view s) {
    std::u32string out;
    // A code point takes at least one byte, so this is enough.
    out.reserve(s.size());
    int32_t i = 0;
    const int32_t n = static_cast<int32_t>(s.size());
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    while (i < n) {
        UChar32 c;
        U8_NEXT(p, i, n, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

std::string to_utf8(char32_t c) {
    std::string out;
    uint8_t b[4];
    int32_t i = 0;
    UBool err = false;
    U8_APPEND(b, i, 4, static_cast<UChar32>(c), err);
    // Surrogates and values above U+10FFFF have no UTF-8 form and become U+FFFD.
    if (err) return "\xEF\xBF\xBD";
    out.append(reinterpret_cast<char*>(b), static_cast<size_t>(i));
    return out;
}

std::string to_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) out += to_utf8(c);
    return out;
}

size_t char_count(std::string_view s) {
    size_t n = 0;
    int32_t i = 0;
    const int32_t len = static_cast<int32_t>(s.size());
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    while (i < len) {
        UChar32 c;
        U8_NEXT(p, i, len, c);
        // An ill-formed sequence counts as one, so the result equals to_u32(s).size().
        ++n;
    }
    return n;
}

std::string take_chars(std::string_view s, size_t n) {
    int32_t i = 0;
    const int32_t len = static_cast<int32_t>(s.size());
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    for (size_t k = 0; k < n && i < len; ++k) {
        UChar32 c;
        U8_NEXT(p, i, len, c);
    }
    // The cut falls between characters, and ill-formed bytes before it are kept as they were.
    return std::string(s.substr(0, static_cast<size_t>(i)));
}

bool is_letter(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }
bool is_numeric(char32_t c) {
    auto t = u_charType(static_cast<UChar32>(c));
    return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}
bool is_alphanumeric(char32_t c) { return is_letter(c) || is_numeric(c); }
bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_whitespace(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }
bool is_upper(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE); }
bool is_lower(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE); }
bool is_arabic_script(char32_t c) {
    UErrorCode e = U_ZERO_ERROR;
    // This is the Script property, so signs shared between scripts, such as the Arabic comma
    // U+060C, are Common and give false.
    return uscript_getScript(static_cast<UChar32>(c), &e) == USCRIPT_ARABIC;
}

namespace {

// Case mapping can lengthen text, so the call runs at most twice: ten U+0390 take 20 bytes and get
// a 36-byte buffer, but need 60 in upper case, and the second try has 61. On an ICU failure the
// text comes back unchanged.
std::string map_case(std::string_view s, bool upper) {
    UErrorCode e = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &e), ucasemap_close);
    if (U_FAILURE(e)) return std::string(s);
    std::string out(s.size() + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        e = U_ZERO_ERROR;
        int32_t n = upper ? ucasemap_utf8ToUpper(map.get(), out.data(), static_cast<int32_t>(out.size()), s.data(),
                                                 static_cast<int32_t>(s.size()), &e)
                          : ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), s.data(),
                                                 static_cast<int32_t>(s.size()), &e);
        if (e == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<size_t>(n) + 1, '\0');
            continue;
        }
        if (U_FAILURE(e)) return std::string(s);
        out.resize(static_cast<size_t>(n));
        return out;
    }
    return std::string(s);
}

}  // namespace

std::string to_lower(std::string_view s) { return map_case(s, false); }
std::string to_upper(std::string_view s) { return map_case(s, true); }

std::string trim(std::string_view s) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const int32_t n = static_cast<int32_t>(s.size());
    int32_t start = 0;
    while (start < n) {
        int32_t i = start;
        UChar32 c;
        U8_NEXT(p, i, n, c);
        if (c < 0 || !is_whitespace(static_cast<char32_t>(c))) break;
        start = i;
    }
    int32_t end = n;
    while (end > start) {
        int32_t i = end;
        UChar32 c;
        U8_PREV(p, 0, i, c);
        if (c < 0 || !is_whitespace(static_cast<char32_t>(c))) break;
        end = i;
    }
    // For text of white space alone the first loop has moved start to n, so the result is empty.
    return std::string(s.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
}

std::vector<std::string_view> split_whitespace(std::string_view s) {
    // The pieces point into s, so its text must outlive them.
    std::vector<std::string_view> out;
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const int32_t n = static_cast<int32_t>(s.size());
    int32_t i = 0;
    // Byte offset of the word being read, or -1 between words.
    int32_t word = -1;
    while (i < n) {
        int32_t at = i;
        UChar32 c;
        U8_NEXT(p, i, n, c);
        bool ws = c >= 0 && is_whitespace(static_cast<char32_t>(c));
        if (ws) {
            if (word >= 0) out.push_back(s.substr(static_cast<size_t>(word), static_cast<size_t>(at - word)));
            word = -1;
        } else if (word < 0) {
            word = at;
        }
    }
    if (word >= 0) out.push_back(s.substr(static_cast<size_t>(word)));
    return out;
}

size_t edit_distance(std::u32string_view a, std::u32string_view b) {
    // The distance is symmetric, so the row can follow the shorter text.
    if (a.size() < b.size()) std::swap(a, b);
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // One row stands for the whole table; diag keeps the upper-left cell before it is
        // overwritten. For cat and cut the row goes 0 1 2 3, then 1 0 1 2, 2 1 1 2 and 3 2 2 1,
        // and the answer is the last 1.
        size_t diag = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diag = up;
        }
    }
    return row[b.size()];
}

size_t edit_distance(std::string_view a, std::string_view b) { return edit_distance(to_u32(a), to_u32(b)); }

}  // namespace quorin
