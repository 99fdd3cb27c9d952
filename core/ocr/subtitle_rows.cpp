/*
 * Groups recognised words into rows by vertical centre, drops rows that do not read as English,
 * and climbs from the lowest row left while the next one is near enough and lined up with it. The
 * kept words come back as one flat list in reading order with fresh line numbers. Distances are
 * multiples of the line height L, so the limits scale with the text size.
 */
#include "core/ocr/subtitle_rows.h"

#include <algorithm>
#include <cmath>

#include "core/base/unicode.h"
#include "core/ocr/english.h"
#include "core/ocr/line_text.h"
#include "core/speaker/speaker_tags.h"
#include "core/ocr/word_heights.h"

namespace quorin {
namespace {

double centre_y(const OcrWord& w) { return w.y + 0.5 * w.h; }

// The floor of 6 keeps the limits built on L from shrinking to almost nothing for tiny words.
double line_height(const std::vector<OcrWord>& words) { return std::max<double>(tall_height(words), 6); }

void sort_by_x(std::vector<size_t>& idx, const std::vector<OcrWord>& words) {
    std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) { return words[a].x < words[b].x; });
}

size_t letter_count(std::u32string_view s) { return static_cast<size_t>(std::count_if(s.begin(), s.end(), is_letter)); }

// A piece that holds a word: two letters or more once its edges are trimmed, no digit.
bool is_word_piece(std::string_view piece) {
    if (std::any_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    const std::u32string u = to_u32(piece);
    size_t a = 0, b = u.size();
    while (a < b && !is_letter(u[a])) ++a;
    while (b > a && !is_letter(u[b - 1])) --b;
    return letter_count(std::u32string_view(u).substr(a, b - a)) >= 2;
}

// Junk before a speaker tag: fewer than two letters, except the words «A», «I» and «a».
bool is_junk(std::string_view text) {
    if (text == "A" || text == "I" || text == "a") return false;
    return letter_count(to_u32(text)) < 2;
}

}  // namespace

bool row_reads_as_english(const SubtitleRow& row, const std::vector<OcrWord>& words) {
    // The row's indices are in joining order, not reading order, so a copy is sorted by x before
    // the text is joined.
    std::vector<size_t> idx = row.words;
    sort_by_x(idx, words);
    std::string joined;
    for (size_t i = 0; i < idx.size(); ++i) {
        if (i) joined += ' ';
        joined += words[idx[i]].text;
    }
    const auto pieces = split_whitespace(joined);
    if (std::none_of(pieces.begin(), pieces.end(), is_word_piece)) return false;
    return looks_like_english_text(joined);
}

std::vector<OcrWord> collect_subtitle_rows_from_bottom(const std::vector<OcrWord>& words, double bottom) {
    if (words.empty()) return {};
    const double L = line_height(words);

    std::vector<size_t> order(words.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Lowest centre first: the row builder below compares a word with the last row alone, which is
    // enough only in this order.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return centre_y(words[a]) > centre_y(words[b]); });

    std::vector<SubtitleRow> rows;
    for (size_t i : order) {
        const OcrWord& w = words[i];
        const double c = centre_y(w), x = w.x, right = double(w.x) + w.w;
        // With L = 20, centres 100 and 92 share a row (8 < 10) and its mean becomes 96; a word at
        // 85 is then 11 away and starts a new row.
        if (!rows.empty() && std::fabs(rows.back().mean - c) < 0.5 * L) {
            SubtitleRow& r = rows.back();
            r.mean = (c + r.mean * r.count) / (r.count + 1);
            r.count += 1;
            r.left = std::min(r.left, x);
            r.right = std::max(r.right, right);
            r.words.push_back(i);
        } else {
            rows.push_back(SubtitleRow{{i}, c, 1, x, right});
        }
    }
    // Filtering comes before the base row is picked, so noise under the subtitle cannot become the
    // base.
    std::erase_if(rows, [&](const SubtitleRow& r) { return !row_reads_as_english(r, words); });
    // With L = 20 and bottom = 400 the base row needs a mean of 360 or more; a row below `bottom`
    // passes too.
    if (rows.empty() || rows.front().mean < bottom - 2 * L) return {};

    // Climb from the lowest row, comparing every row with it.
    const SubtitleRow& base = rows.front();
    std::vector<std::vector<size_t>> groups{base.words};
    double prev = base.mean;
    for (size_t k = 1; k < rows.size(); ++k) {
        const SubtitleRow& r = rows[k];
        const double gap = prev - r.mean;
        // Too close for a line of its own, so the row joins the current group. `prev` stays as it
        // is, and the next gap is still measured from the row that opened the group.
        if (gap < 0.9 * L) {
            groups.back().insert(groups.back().end(), r.words.begin(), r.words.end());
            continue;
        }
        const double narrow = std::min(r.width(), base.width()), wide = std::max(r.width(), base.width());
        const double overlap = std::min(base.right, r.right) - std::max(base.left, r.left);
        const double offset = std::fabs(r.middle() - base.middle());
        // Example with L = 20: base 100 … 500 and a row 200 … 360 overlap by 160 (at least 140
        // needed), the narrow width 160 reaches a quarter of 400, and the middles differ by 20 (at
        // most 100), so they are aligned.
        const bool aligned = overlap >= narrow - L && narrow >= wide / 4 && offset <= wide / 4;
        // The second choice, middles within 3 L, lets in a very short centred row that fails the
        // quarter-width rule. The first row that fails ends the climb, so nothing above it is
        // considered.
        if (!(gap <= 2.4 * L && (aligned || offset <= 3 * L))) break;
        groups.push_back(r.words);
        prev = r.mean;
    }

    std::vector<OcrWord> out;
    uint32_t line = 0;
    for (auto g = groups.rbegin(); g != groups.rend(); ++g, ++line) {
        std::vector<size_t> idx = *g;
        sort_by_x(idx, words);
        // Stray marks before a speaker tag («x 12 JOHN: …») go.
        size_t start = 0;
        const auto tag = std::find_if(idx.begin(), idx.end(),
                                      [&](size_t i) { return speaker_tag_name(words[i].text).has_value(); });
        // One word before the tag that is not junk keeps the whole row, so «CAPTAIN PRICE:» stays
        // complete.
        if (tag != idx.end() && tag != idx.begin() &&
            std::all_of(idx.begin(), tag, [&](size_t i) { return is_junk(words[i].text); }))
            start = static_cast<size_t>(tag - idx.begin());
        for (size_t k = start; k < idx.size(); ++k) {
            out.push_back(words[idx[k]]);
            out.back().line = line;
        }
    }
    return out;
}

std::vector<OcrWord> collect_subtitle_rows_raised(const std::vector<OcrWord>& words, double bottom) {
    if (words.empty()) return {};
    auto found = collect_subtitle_rows_from_bottom(words, bottom);
    if (!found.empty()) return found;
    // With L = 20 and bottom = 400 the second try accepts a base row from 320 instead of 360.
    return collect_subtitle_rows_from_bottom(words, bottom - 2 * line_height(words));
}

bool bottom_rows_look_english(const std::vector<OcrWord>& words, double bottom) {
    if (words.empty()) return false;
    const double L = line_height(words);
    double lowest = 0;
    for (const auto& w : words) lowest = std::max(lowest, centre_y(w));
    // With L = 20 and bottom = 400 the lowest centre must lie in 308 … 360, 360 excluded, which is
    // where the unraised search starts to accept a row.
    if (!(bottom - 4.6 * L <= lowest && lowest < bottom - 2 * L)) return false;
    return looks_like_english_text(words_to_line_text(words));
}

}  // namespace quorin
