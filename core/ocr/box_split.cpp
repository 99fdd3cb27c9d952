/*
 * Narrows a picture's recognised words to those of one text box and returns them with that box. A
 * fresh search runs first, around all words and then around groups of rows. Its result stands if
 * there is no previous box or it lies close to that one. Otherwise rows are gathered under the
 * previous box's top, and the fresh result is used only if none are there. Distance limits are
 * multiples of the median word height, so they scale with the text.
 */
#include "core/ocr/box_split.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "core/ocr/button_icons.h"
#include "core/ocr/text_box.h"
#include "core/ocr/word_heights.h"

namespace quorin {
namespace {

// Integer-halved centres, wide enough that no sum wraps.
int64_t centre_x(const OcrWord& w) { return int64_t{w.x} + w.w / 2; }
int64_t centre_y(const OcrWord& w) { return int64_t{w.y} + w.h / 2; }

// Left and top edges count as inside, right and bottom ones do not, so a centre on the border of
// two touching boxes belongs to one of them only.
bool centre_inside(const OcrWord& w, const PixelRect& b) {
    const int64_t cx = centre_x(w), cy = centre_y(w);
    return b.x <= cx && cx < int64_t{b.x} + b.w && b.y <= cy && cy < int64_t{b.y} + b.h;
}

std::vector<OcrWord> words_inside(const std::vector<OcrWord>& words, const PixelRect& b) {
    std::vector<OcrWord> out;
    for (const auto& w : words)
        if (centre_inside(w, b)) out.push_back(w);
    return out;
}

std::vector<size_t> by_centre_y(const std::vector<OcrWord>& words, std::vector<size_t> idx) {
    std::stable_sort(idx.begin(), idx.end(),
                     [&](size_t a, size_t b) { return centre_y(words[a]) < centre_y(words[b]); });
    return idx;
}

struct Found {
    PixelRect box;
    std::vector<OcrWord> words;
};

// The box around all words, else around the row groups from the largest down.
std::optional<Found> find_box(RgbaView pic, const std::vector<OcrWord>& words, uint32_t lh) {
    if (auto b = find_text_box_around_words(pic, lh, words)) {
        auto inside = words_inside(words, *b);
        if (!inside.empty()) return Found{*b, std::move(inside)};
    }
    std::vector<size_t> all(words.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    struct Group {
        std::vector<size_t> idx;
        int64_t max_cy;
    };
    std::vector<Group> groups;
    // Walking down by centre, a gap of more than two line heights starts a new group. With lh 20
    // and centres 100, 130 and 200, 130 joins (limit 140) and 200 does not (limit 170).
    for (size_t i : by_centre_y(words, all)) {
        const int64_t cy = centre_y(words[i]);
        if (!groups.empty() && cy <= groups.back().max_cy + 2 * int64_t{lh}) {
            groups.back().idx.push_back(i);
            groups.back().max_cy = std::max(groups.back().max_cy, cy);
        } else {
            groups.push_back({{i}, cy});
        }
    }
    if (groups.size() < 2) return std::nullopt;  // the first try covered these words
    // Stable, so of two groups with equally many words the upper one is tried first.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const Group& a, const Group& b) { return a.idx.size() > b.idx.size(); });
    for (const Group& g : groups) {
        std::vector<OcrWord> group_words;
        for (size_t i : g.idx) group_words.push_back(words[i]);
        if (auto b = find_text_box_around_words(pic, lh, group_words)) {
            // Tested against all words, not just the group's, since the box may also hold words of
            // other groups.
            auto inside = words_inside(words, *b);
            if (!inside.empty()) return Found{*b, std::move(inside)};
        }
    }
    return std::nullopt;
}

// Height is not compared, so a box that gained or lost rows at the bottom still matches. The width
// may differ by 4 lh because each side edge may shift by 2 lh.
bool close_to(const PixelRect& b, const PixelRect& p, int64_t lh) {
    return std::llabs(int64_t{b.x} - p.x) <= 2 * lh && std::llabs(int64_t{b.w} - p.w) <= 4 * lh &&
           std::llabs(int64_t{b.y} - p.y) <= 2 * lh;
}

// The rows that start just under the earlier box's top, inside its width.
std::optional<BoxedText> rows_under(const std::vector<OcrWord>& words, const PixelRect& p, int64_t lh) {
    std::vector<size_t> cand;
    for (size_t i = 0; i < words.size(); ++i) {
        const int64_t cx = centre_x(words[i]), cy = centre_y(words[i]);
        if (p.x <= cx && cx < int64_t{p.x} + p.w && cy >= p.y) cand.push_back(i);
    }
    cand = by_centre_y(words, cand);
    std::vector<OcrWord> taken;
    int64_t max_cy = 0;
    for (size_t i : cand) {
        const int64_t cy = centre_y(words[i]);
        // The first row must lie within 3 lh of the box's top, each later one within 2 lh of the
        // last taken. Candidates are sorted by centre, so the first one past the limit ends the
        // text.
        const int64_t limit = taken.empty() ? int64_t{p.y} + 3 * lh : max_cy + 2 * lh;
        if (cy > limit) break;
        taken.push_back(words[i]);
        max_cy = std::max(max_cy, cy);
    }
    if (taken.empty()) return std::nullopt;

    uint32_t line = 0;
    int64_t ref = centre_y(taken[0]);
    int64_t lowest = 0;
    for (auto& w : taken) {
        const int64_t cy = centre_y(w);
        // Compared with the first word of the line, so slight slopes do not add up. With lh 20 and
        // ref 100, a centre of 110 stays and 111 opens a new line. This needs the centre order, so
        // sorting by x has to wait.
        if (cy > ref + lh / 2) {
            ++line;
            ref = cy;
        }
        w.line = line;
        lowest = std::max(lowest, int64_t{w.y} + w.h);
    }
    std::stable_sort(taken.begin(), taken.end(), [](const OcrWord& a, const OcrWord& b) {
        return a.line != b.line ? a.line < b.line : a.x < b.x;
    });
    // Ends one line height below the lowest word: top 100, lowest 180 and lh 20 give 100. The
    // clamps keep the cast to int in range.
    const int64_t h = std::max<int64_t>(lowest + lh - p.y, 0);
    return BoxedText{std::move(taken), PixelRect{p.x, p.y, p.w, static_cast<int>(std::min<int64_t>(h, std::numeric_limits<int>::max()))},
                     false};
}

}  // namespace

std::optional<PixelRect> find_text_box_around_words(RgbaView pic, uint32_t line_height,
                                                    const std::vector<OcrWord>& words) {
    const auto line = find_button_icons_in_line(pic, words).box;
    if (!line) return std::nullopt;
    return find_text_box_around(pic, *line, line_height);
}

std::optional<BoxedText> split_text_by_boxes(RgbaView pic, const std::vector<OcrWord>& words,
                                             std::optional<PixelRect> previous) {
    if (words.empty()) return std::nullopt;
    const auto lh = static_cast<uint32_t>(median_word_height(words));
    auto found = find_box(pic, words, lh);
    // Moves the words out of found, so it may run only once; each call below returns at once.
    auto as_found = [&]() -> std::optional<BoxedText> {
        if (!found) return std::nullopt;
        return BoxedText{std::move(found->words), found->box, true};
    };
    if (!previous || (found && close_to(found->box, *previous, lh))) return as_found();
    if (auto under = rows_under(words, *previous, lh)) return under;
    return as_found();
}

}  // namespace quorin
