/*
 * Turns recognised words into rows and rows into segments of running text, each weighted by
 * brightness. group_rows_into_segments orders the engine lines by centre, merges those at nearly
 * the same height, and measures each word's brightness in the picture. A row then continues the
 * segment above only if both the brightness and the wording allow it. Words are passed around as
 * positions in the caller's list, so that list must stay unchanged throughout.
 */
#include "core/ocr/row_segments.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "core/base/unicode.h"
#include "core/ocr/line_text.h"
#include "core/ocr/word_heights.h"
#include "core/ocr/text_chars.h"

namespace quorin {
namespace {

// Word positions grouped by line value, ascending, input order inside a group.
std::vector<std::vector<size_t>> line_groups(const std::vector<OcrWord>& words) {
    std::map<uint32_t, std::vector<size_t>> by_line;
    for (size_t i = 0; i < words.size(); ++i) by_line[words[i].line].push_back(i);
    std::vector<std::vector<size_t>> out;
    out.reserve(by_line.size());
    for (auto& [line, idx] : by_line) out.push_back(std::move(idx));
    return out;
}

// The list must not be empty. An even count gives the upper of the two middle values: {3, 9} gives
// 9. Taken by value because nth_element reorders it.
template <class T>
T upper_median(std::vector<T> v) {
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

// The centre stays that of the first line in the row, even after others are merged in.
struct MergedRow {
    double centre;
    std::vector<size_t> words;
};

struct Segment {
    std::vector<size_t> words;
    uint32_t brightness;
};

bool is_closing_mark(char32_t c) { return c == U'"' || c == U'\'' || c == U')' || c == 0x2019 || c == 0x201D; }

// Compared by (line, x); the last word of a segment and the first of a row.
bool before(const OcrWord& a, const OcrWord& b) { return a.line != b.line ? a.line < b.line : a.x < b.x; }

}  // namespace

uint32_t word_brightness(RgbaView pic, const OcrWord& w) {
    if (pic.empty()) return 0;
    // Added in 64 bits, so a box near the top of the 32-bit range cannot wrap round before it is
    // cut to the picture.
    const uint64_t x1 = std::min<uint64_t>(uint64_t{w.x} + w.w, pic.width);
    const uint64_t y1 = std::min<uint64_t>(uint64_t{w.y} + w.h, pic.height);
    std::array<uint32_t, 256> hist{};
    uint64_t k = 0;
    for (uint64_t y = w.y; y < y1; ++y) {
        const uint8_t* p = pic.pixel(w.x, static_cast<uint32_t>(y));
        for (uint64_t x = w.x; x < x1; ++x, p += 4) {
            ++hist[std::max({p[0], p[1], p[2]})];
            ++k;
        }
    }
    if (k == 0) return 0;
    // Zero-based rank in ascending order: 20 pixels give rank 18, the second brightest. The loop
    // below returns the first value whose running count passes that rank.
    const uint64_t at = std::min(9 * k / 10, k - 1);
    uint64_t seen = 0;
    for (uint32_t v = 0; v < 256; ++v) {
        seen += hist[v];
        if (seen > at) return v;
    }
    return 255;
}

// Closing marks are peeled off first, so a full stop inside a closing quote still counts. A word
// made of nothing but such marks does not end a sentence.
bool ends_sentence(std::string_view word) {
    std::u32string u = to_u32(word);
    while (!u.empty() && is_closing_mark(u.back())) u.pop_back();
    if (u.empty()) return false;
    const char32_t c = u.back();
    return c == U'.' || c == U'!' || c == U'?' || c == 0x2026;
}

// Digits and punctuation are passed over, so "3rd" counts as lower case; a word without letters
// gives false.
bool begins_lower_case(std::string_view word) {
    for (char32_t c : to_u32(word))
        if (ocr_chars::is_ascii_letter(c) || is_letter(c)) return ocr_chars::is_ascii_lower(c) || is_lower(c);
    return false;
}

std::vector<LineRow> line_rows_by_bounds(const std::vector<OcrWord>& words) {
    std::vector<LineRow> rows;
    for (auto& idx : line_groups(words)) {
        std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) { return words[a].x < words[b].x; });
        LineRow r;
        r.top = words[idx[0]].y;
        // Summed as double, because y + h could wrap in 32 bits.
        r.bottom = double(words[idx[0]].y) + words[idx[0]].h;
        r.left = words[idx[0]].x;
        for (size_t i : idx) {
            r.top = std::min<double>(r.top, words[i].y);
            r.bottom = std::max(r.bottom, double(words[i].y) + words[i].h);
            r.left = std::min<double>(r.left, words[i].x);
        }
        r.words = std::move(idx);
        rows.push_back(std::move(r));
    }
    return rows;
}

std::vector<TextSegment> group_rows_into_segments(RgbaView pic, const std::vector<OcrWord>& words) {
    if (words.size() < 2) return {};
    const double lh = median_word_height(words);

    // Line rows by centre, then rows that overlap merged.
    std::vector<MergedRow> rows;
    for (auto& idx : line_groups(words)) {
        std::vector<double> centres;
        for (size_t i : idx) centres.push_back(words[i].y + words[i].h * 0.5);
        rows.push_back({upper_median(std::move(centres)), std::move(idx)});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const MergedRow& a, const MergedRow& b) { return a.centre < b.centre; });
    std::vector<MergedRow> merged;
    for (auto& r : rows) {
        // With lh = 20 and centres 100, 108 and 116, the second merges (8 < 10) but the third is
        // 16 from 100 and starts a new row. Measuring from the first centre keeps a chain of close
        // lines from collapsing into one row.
        if (!merged.empty() && std::fabs(r.centre - merged.back().centre) < lh * 0.5) {
            auto& dst = merged.back().words;
            dst.insert(dst.end(), r.words.begin(), r.words.end());
        } else {
            merged.push_back(std::move(r));
        }
    }
    if (merged.size() < 2) return {};

    std::vector<uint32_t> brightness(words.size());
    for (size_t i = 0; i < words.size(); ++i) brightness[i] = word_brightness(pic, words[i]);

    std::vector<Segment> segments;
    for (const MergedRow& r : merged) {
        std::vector<uint32_t> values;
        for (size_t i : r.words) values.push_back(brightness[i]);
        const uint32_t f = upper_median(std::move(values));
        if (!segments.empty()) {
            Segment& s = segments.back();
            // Beside a segment of brightness 200 a row needs at least 164: 170 passes, 160 does
            // not. With an empty picture all values are 0, so this holds and the wording alone
            // decides.
            const bool close = std::min(f, s.brightness) >= 0.82 * std::max(f, s.brightness);
            // Merged rows hold several engine lines one after another, so the ends are searched
            // for by (line, x) and not taken from the list's ends.
            size_t last = s.words[0], first = r.words[0];
            for (size_t i : s.words)
                if (!before(words[i], words[last])) last = i;
            for (size_t i : r.words)
                if (before(words[i], words[first])) first = i;
            // A break needs both signs: "end." before "The" splits, while "etc." before "and" runs
            // on.
            const bool runs_on = !ends_sentence(words[last].text) || begins_lower_case(words[first].text);
            if (close && runs_on) {
                s.words.insert(s.words.end(), r.words.begin(), r.words.end());
                // Keeping the maximum stops a slow fade from chaining: after rows of 200 and 170
                // the segment stays at 200, so a row of 160 opens a new one.
                s.brightness = std::max(s.brightness, f);
                continue;
            }
        }
        segments.push_back({r.words, f});
    }
    if (segments.size() < 2) return {};

    // Starting at 1 avoids dividing by zero when every segment is black. Segments dropped below
    // for having no letters still count here, so the kept weights may all be under 1.
    double reference = 1.0;
    for (const auto& s : segments) reference = std::max(reference, double(s.brightness));
    std::vector<TextSegment> out;
    for (const auto& s : segments) {
        std::string joined;
        for (size_t i : s.words) {
            if (!joined.empty()) joined += ' ';
            joined += words[i].text;
        }
        // Word texts may be empty or hold spaces of their own; splitting and rejoining leaves
        // single spaces before the clean-up.
        std::string tidy;
        for (auto piece : split_whitespace(joined)) {
            if (!tidy.empty()) tidy += ' ';
            tidy += piece;
        }
        std::string text = clean_line_text(tidy);
        const std::u32string u = to_u32(text);
        if (std::none_of(u.begin(), u.end(), [](char32_t c) { return ocr_chars::is_ascii_letter(c) || is_letter(c); }))
            continue;
        out.push_back({std::move(text), s.brightness / reference});
    }
    // Checked again because dropping segments without letters can leave fewer than two.
    if (out.size() < 2) return {};
    return out;
}

}  // namespace quorin
