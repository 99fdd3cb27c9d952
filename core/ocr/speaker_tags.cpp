/*
 * Decides whether the first one, two or three words of a line form a speaker tag ending in a
 * colon. The one-word test is the base: find_speaker_tag_words tries it on the first word, then on
 * the second, then on the third after a word of dashes, and the first form that fits gives the
 * count.
 */
#include "core/ocr/speaker_tags.h"

#include <algorithm>

#include "core/base/unicode.h"

namespace quorin {
namespace {

bool is_dash(char32_t c) {
    return c == U'-' || (c >= 0x2010 && c <= 0x2014) || c == 0x2212 || c == 0xFE63 || c == 0xFF0D;
}

// Apostrophes, dashes and the like that names carry; the full stop counts
// inside a tag word but is not trimmed from the front of a second word.
bool is_name_mark(char32_t c) {
    return c == U'\'' || c == U'`' || c == 0x00B4 || c == 0x02BC || c == 0x2018 || c == 0x2019 || is_dash(c);
}
bool is_name_punctuation(char32_t c) { return c == U'.' || is_name_mark(c); }

bool is_name_text(const std::u32string& s) {
    return std::all_of(s.begin(), s.end(), [](char32_t c) { return is_letter(c) || is_name_punctuation(c); });
}

}  // namespace

std::optional<std::string_view> speaker_tag_name(std::string_view word) {
    if (word.size() < 2 || word.back() != ':') return std::nullopt;
    std::string_view name = word.substr(0, word.size() - 1);
    const std::u32string u = to_u32(name);
    // Length is in characters and the first must be an ASCII capital, so «A:» and «Élan:» fail
    // while «Zoé:» passes.
    if (u.size() < 2 || u[0] < U'A' || u[0] > U'Z' || !is_name_text(u)) return std::nullopt;
    return name;
}

std::optional<size_t> find_speaker_tag_words(const std::vector<std::string>& words) {
    if (words.empty()) return std::nullopt;
    if (speaker_tag_name(words[0])) return 1;
    const std::u32string first = to_u32(words[0]);
    if (first.size() < 2 || first[0] < U'A' || first[0] > U'Z' || !is_name_text(first)) return std::nullopt;
    if (words.size() >= 2) {
        std::u32string second = to_u32(words[1]);
        size_t lead = 0;
        while (lead < second.size() && is_name_mark(second[lead])) ++lead;
        // Leading marks are skipped, so «JOHN» «-PRICE:» gives 2. The view returned here points
        // into a temporary string, so use its presence alone, not its text.
        if (speaker_tag_name(to_utf8(std::u32string_view(second).substr(lead)))) return 2;
    }
    if (words.size() >= 3 && is_dash_word(words[1]) && speaker_tag_name(words[2])) return 3;
    return std::nullopt;
}

bool is_dash_word(std::string_view word) {
    const std::u32string u = to_u32(word);
    return !u.empty() && std::all_of(u.begin(), u.end(), is_dash);
}

}  // namespace quorin
