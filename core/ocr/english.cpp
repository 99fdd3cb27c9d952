#include "core/ocr/english.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/base/unicode.h"
#include "core/ocr/text_chars.h"
#include "core/ocr/word_lists.h"

namespace quorin {
namespace {

using namespace ocr_chars;

bool is_separator(char32_t c) {
    switch (c) {
        case U'.': case U',': case U'!': case U'?': case U';': case U':': case U'"': case U'(': case U')':
        case U'[': case U']': case U'\u2026': case U'-': case U'\u2013': case U'\u2014':
            return true;
        default:
            return is_whitespace(c);
    }
}

// Pieces between separators, apostrophes trimmed from their ends, made only of
// letters and apostrophes; pieces with digits or other signs are no tokens.
std::vector<std::u32string> english_tokens(std::u32string_view text) {
    std::vector<std::u32string> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_separator(text[i])) ++i;
        size_t j = i;
        while (j < text.size() && !is_separator(text[j])) ++j;
        std::u32string_view piece = text.substr(i, j - i);
        while (!piece.empty() && piece.front() == U'\'') piece.remove_prefix(1);
        while (!piece.empty() && piece.back() == U'\'') piece.remove_suffix(1);
        if (!piece.empty() &&
            std::all_of(piece.begin(), piece.end(), [](char32_t c) { return c == U'\'' || is_word_letter(c); }))
            out.emplace_back(piece);
        i = j;
    }
    return out;
}

constexpr std::array<std::string_view, 23> kInterjections = {
    "mr", "ms", "dr", "st", "jr", "hm", "mm", "sh", "mrs", "hmm", "shh", "pst",
    "brr", "grr", "psh", "tsk", "pff", "mhm", "zzz", "psst", "pfft", "pssh", "hmph"};

bool is_vowel(char32_t c) {
    return c == U'a' || c == U'e' || c == U'i' || c == U'o' || c == U'u' || c == U'y';
}

bool reads_as_english(const std::u32string& token, const std::u32string& lw) {
    bool vowel_or_foreign = false;
    int run = 0;
    for (char32_t c : lw) {
        if (c >= 0x80) {
            vowel_or_foreign = true;
            run = 0;
        } else if (is_vowel(c)) {
            vowel_or_foreign = true;
            run = 0;
        } else if (++run >= 6) {
            return false;
        }
    }
    if (!vowel_or_foreign) return false;
    // A lower-case letter followed by a capital inside a word (from the second
    // character on) is typical of noise; a leading one (eBay) is not.
    for (size_t k = 1; k + 1 < token.size(); ++k)
        if (is_test_lower(token[k]) && is_test_upper(token[k + 1])) return false;
    return true;
}

}  // namespace

bool looks_like_english_text(std::string_view text) {
    OcrWordListsReader lists;
    const auto tokens = english_tokens(to_u32(text));
    if (tokens.empty()) return true;
    for (const auto& token : tokens) {
        const std::string lw8 = to_lower(to_utf8(token));
        if (lists.is_junk(lw8)) continue;
        if (lists.is_ok(lw8)) return true;
        if (std::find(kInterjections.begin(), kInterjections.end(), lw8) != kInterjections.end()) return true;
        if (token.size() <= 5 && std::all_of(token.begin(), token.end(), is_test_upper)) return true;
        if (reads_as_english(token, to_u32(lw8))) return true;
    }
    return false;
}

bool texts_nearly_equal(std::string_view a, std::string_view b) {
    if (a.empty() || b.empty()) return false;
    // A text is nearly equal to itself while its lowered form is within the
    // limit, as one of a third of it always is (a character lowers to at most
    // three): the line read again at every step skips the case mapping.
    if (a == b && a.size() * 3 <= kMaxNearlyEqualChars) return true;
    return lowered_texts_nearly_equal(to_u32(to_lower(a)), to_u32(to_lower(b)));
}

bool lowered_texts_nearly_equal(std::u32string_view la, std::u32string_view lb) {
    if (la.empty() || lb.empty()) return false;
    // The distance costs the product of the lengths: longer texts are never
    // compared (page scripts can hand any text).
    if (la.size() > kMaxNearlyEqualChars || lb.size() > kMaxNearlyEqualChars) return false;
    const size_t m = std::max(la.size(), lb.size());
    const size_t diff = la.size() > lb.size() ? la.size() - lb.size() : lb.size() - la.size();
    if (diff * 20 >= m * 3) return false;  // checked first: no distance for clearly different lengths
    if (la == lb) return true;             // the same line read again: distance 0
    const size_t d = edit_distance(la, lb);
    return 1.0 - static_cast<double>(d) / static_cast<double>(m) > 0.85;
}

}  // namespace quorin
