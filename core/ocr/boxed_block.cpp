/*
 * Groups words into rows by vertical centre, finds the first row that starts near the anchor
 * corner, and extends the block downwards while rows stay between the sides at a regular step. The
 * tolerances are all measured in one text height. The resulting rectangle keeps the anchor's
 * corner and takes its size from the rows that were accepted.
 */
#include "core/ocr/boxed_block.h"

#include <algorithm>
#include <limits>

#include "core/ocr/word_heights.h"

namespace quorin {
namespace {

struct Row {
    uint32_t anchor_centre;
    std::vector<size_t> idx;
    // Row box, in 64 bits so sums of word edges cannot wrap.
    uint64_t left = std::numeric_limits<uint64_t>::max(), right = 0;
    uint64_t top = std::numeric_limits<uint64_t>::max(), bottom = 0;
};

uint32_t centre(const OcrWord& w) { return w.y + w.h / 2; }

}  // namespace

std::optional<BoxedTextBlock> find_boxed_text_block(const std::vector<OcrWord>& words, BoxAnchor a) {
    if (words.empty()) return std::nullopt;
    const uint32_t L = std::max<uint32_t>(tall_height(words), 6);

    std::vector<size_t> order(words.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t p, size_t q) { return centre(words[p]) < centre(words[q]); });
    std::vector<Row> rows;
    for (size_t i : order) {
        const uint32_t c = centre(words[i]);
        // Compared with the centre that opened the row, so a row cannot drift: with L 20, a row
        // opened at 100 takes centres up to 110.
        if (rows.empty() || uint64_t{c} > uint64_t{rows.back().anchor_centre} + L / 2) rows.push_back({c, {}});
        Row& r = rows.back();
        const OcrWord& w = words[i];
        r.idx.push_back(i);
        r.left = std::min<uint64_t>(r.left, w.x);
        r.right = std::max<uint64_t>(r.right, uint64_t{w.x} + w.w);
        r.top = std::min<uint64_t>(r.top, w.y);
        r.bottom = std::max<uint64_t>(r.bottom, uint64_t{w.y} + w.h);
    }

    const uint64_t ax = a.x, ay = a.y, aw = a.w, l = L;
    auto inside_sides = [&](const Row& r) { return r.right <= ax + aw + l && r.left >= ax && r.left <= ax + 3 * l; };
    size_t start = 0;
    while (start < rows.size() && !(rows[start].top >= ay && rows[start].top <= ay + 2 * l && inside_sides(rows[start])))
        ++start;
    if (start == rows.size()) return std::nullopt;
    size_t end = start + 1;
    for (; end < rows.size(); ++end) {
        // Unsigned on purpose: a row above the last one gives a huge step.
        const uint32_t d = rows[end].anchor_centre - rows[end - 1].anchor_centre;
        // With L 20 the next centre must lie 20 to 40 lower. The first row that fails ends the
        // block, and later rows are not tried.
        if (!(inside_sides(rows[end]) && d >= L && d <= 2 * l)) break;
    }

    BoxedTextBlock out;
    uint64_t R = 0, B = 0;
    for (size_t k = start; k < end; ++k) {
        std::vector<size_t> idx = rows[k].idx;
        // Rows were filled in order of centre, so reading order has to be restored by x.
        std::stable_sort(idx.begin(), idx.end(), [&](size_t p, size_t q) { return words[p].x < words[q].x; });
        for (size_t i : idx) {
            out.words.push_back(words[i]);
            out.words.back().line = static_cast<uint32_t>(k - start);
        }
        R = std::max(R, rows[k].right);
        B = std::max(B, rows[k].bottom);
    }
    auto sat = [](uint64_t v, uint64_t minus) { return v > minus ? v - minus : 0; };
    auto u32 = [](uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, std::numeric_limits<uint32_t>::max())); };
    out.x = a.x;
    out.y = a.y;
    // One text height is added on the right, within the anchor's width: right edge 250, l 20 and
    // ax 100 give 170.
    out.w = u32(std::min(sat(R + l, ax), aw));
    // Adds just under half a text height below the lowest word, 9 pixels for l 20.
    out.h = u32(sat(B + 9 * l / 20, ay));
    return out;
}

}  // namespace quorin
