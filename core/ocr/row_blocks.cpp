/*
 * Splits an area's words into blocks and gives one text for each block that has any. Words first
 * become line rows, which are taken from top to bottom; a row either joins the newest block or
 * opens another. Distances are measured in median word heights, so the limits follow the text
 * size.
 */
#include "core/ocr/row_blocks.h"

#include <algorithm>
#include <cmath>

#include "core/ocr/line_text.h"
#include "core/ocr/word_heights.h"

namespace quorin {

std::vector<TextSegment> group_rows_into_blocks(const std::vector<OcrWord>& words) {
    if (words.size() < 2) return {};
    const double L = median_word_height(words);
    std::vector<LineRow> rows = line_rows_by_bounds(words);
    std::stable_sort(rows.begin(), rows.end(), [](const LineRow& a, const LineRow& b) { return a.top < b.top; });

    struct Block {
        double bottom, left;
        std::vector<size_t> words;
    };
    std::vector<Block> blocks;
    for (const LineRow& r : rows) {
        // Only the last block can take a row.
        if (!blocks.empty() && r.top - blocks.back().bottom < 0.75 * L && std::fabs(r.left - blocks.back().left) < 2.5 * L) {
            // With L = 20 a row joins when its gap is under 15, overlap counting as negative, and
            // its left edge is under 50 away. The block's left stays that of its first row, so
            // small shifts cannot add up.
            Block& b = blocks.back();
            b.words.insert(b.words.end(), r.words.begin(), r.words.end());
            b.bottom = std::max(b.bottom, r.bottom);
        } else {
            blocks.push_back({r.bottom, r.left, r.words});
        }
    }
    if (blocks.size() < 2) return {};

    std::vector<TextSegment> out;
    for (const Block& b : blocks) {
        std::vector<OcrWord> block_words;
        block_words.reserve(b.words.size());
        for (size_t i : b.words) block_words.push_back(words[i]);
        std::string text = words_to_line_text(block_words);
        if (!text.empty()) out.push_back({std::move(text), 1.0});
    }
    return out;
}

}  // namespace quorin
