/*
 * Reduces recognised text to forms that can be compared despite differences in case, punctuation
 * and spacing, and sorts out clock times, line numbers and speakers' parts. The functions work on
 * their arguments alone; those that take words from a read rely on the line numbers the recogniser
 * gave them.
 */
#include "core/engine/step_helpers.h"

#include <algorithm>
#include <cmath>

#include "core/base/unicode.h"
#include "core/ocr/line_text.h"
#include "core/speaker/subtitle_speakers.h"

namespace quorin {

// "It's 9:41!" becomes "its941": spaces go as well, so word boundaries are lost.
std::string fold_alnum_lower(std::string_view text) {
    std::u32string kept;
    for (char32_t c : to_u32(text))
        if (is_alphanumeric(c)) kept += c;
    return to_lower(to_utf8(kept));
}

std::vector<std::string> folded_words(std::string_view text) {
    std::vector<std::string> out;
    for (auto w : split_whitespace(text)) {
        std::string f = fold_alnum_lower(to_lower(w));
        if (!f.empty()) out.push_back(std::move(f));
    }
    return out;
}

void insert_trimmed_words(std::string_view text, std::set<std::string, std::less<>>& out) {
    for (auto w : split_whitespace(text)) {
        std::u32string u = to_u32(w);
        size_t a = 0, b = u.size();
        while (a < b && !is_alphanumeric(u[a])) ++a;
        while (b > a && !is_alphanumeric(u[b - 1])) --b;
        std::string t = to_utf8(std::u32string_view(u).substr(a, b - a));
        // The size is in bytes: a lone "a" is left out, while a lone "é", two bytes in UTF-8, is
        // kept.
        if (t.size() > 1) out.insert(std::move(t));
    }
}

bool is_clock_time(std::string_view word) {
    auto keep = [](char c) { return (c >= '0' && c <= '9') || c == ':'; };
    size_t a = 0, b = word.size();
    while (a < b && !keep(word[a])) ++a;
    while (b > a && !keep(word[b - 1])) --b;
    const std::string_view t = word.substr(a, b - a);
    const size_t colon = t.find(':');
    // "(12:05)" is trimmed to "12:05", with the colon at 2 and a size of 5. "1:23:45" has its
    // colon at 1 but a size of 7 instead of 4.
    if (colon == std::string_view::npos || colon < 1 || colon > 2 || t.size() != colon + 3) return false;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return std::all_of(t.begin(), t.begin() + colon, digit) && digit(t[colon + 1]) && digit(t[colon + 2]);
}

std::vector<std::string> drop_clock_times(const std::vector<std::string>& words) {
    std::vector<std::string> out;
    for (const auto& w : words)
        if (!is_clock_time(w)) out.push_back(w);
    return out;
}

std::vector<std::string> line_texts(const std::vector<OcrWord>& words, uint32_t first, uint32_t end) {
    std::vector<std::string> out;
    for (uint32_t n = first; n < end; ++n) {
        std::vector<OcrWord> on_line;
        for (const auto& w : words)
            if (w.line == n) on_line.push_back(w);
        // A line number without words still adds an entry, so entry i belongs to line first + i.
        out.push_back(words_to_line_text(on_line));
    }
    return out;
}

uint32_t line_count(const std::vector<OcrWord>& words) {
    uint32_t n = 0;
    for (const auto& w : words) n = std::max(n, w.line + 1);
    return n;
}

void append_placeholders(std::string& text, uint32_t first, uint32_t last) {
    // The 64-bit counter lets the loop end even when `last` is the largest 32-bit value; a `first`
    // above `last` appends nothing.
    for (uint64_t k = first; k <= last; ++k) text += "{" + std::to_string(k) + "}";
}

std::vector<TextSegment> merge_speaker_segments(RgbaView picture, const std::vector<OcrWord>& words) {
    std::vector<TextSegment> s = group_rows_into_segments(picture, words);
    if (std::none_of(s.begin(), s.end(), [](const TextSegment& t) { return starts_with_speaker(t.text); })) return s;
    std::vector<TextSegment> merged;
    for (auto& t : s) {
        // The weight compared is that of the segment that opened the merged line, not of the last
        // one joined. After an opening weight of 1.00, a segment of 1.05 is joined and one of 1.20
        // starts a line of its own.
        if (!merged.empty() && !starts_with_speaker(t.text) && std::fabs(t.weight - merged.back().weight) < 0.1) {
            merged.back().text += " " + t.text;
        } else {
            merged.push_back(std::move(t));
        }
    }
    // One remaining part is no split, and the empty result says so.
    if (merged.size() < 2) return {};
    return merged;
}

bool count_accented_letters(std::string_view text) {
    size_t n = 0;
    // The letter test matters because the signs × and ÷ lie in the same range.
    for (char32_t c : to_u32(text))
        if (c >= 0xC0 && c <= 0x24F && is_letter(c) && ++n >= 2) return true;
    return false;
}

}  // namespace quorin
