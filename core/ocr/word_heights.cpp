/*
 * Picks one height by rank: each caller hands height_at a rule from the word count to an index,
 * and nth_element orders the heights only far enough to settle that place.
 */
#include "core/ocr/word_heights.h"

#include <algorithm>

namespace quorin {
namespace {

uint32_t height_at(const std::vector<OcrWord>& words, size_t (*index)(size_t n)) {
    if (words.empty()) return 0;
    std::vector<uint32_t> hs;
    hs.reserve(words.size());
    for (const auto& w : words) hs.push_back(w.h);
    const auto at = hs.begin() + static_cast<std::ptrdiff_t>(index(hs.size()));
    std::nth_element(hs.begin(), at, hs.end());
    return *at;
}

}  // namespace

uint32_t median_height(const std::vector<OcrWord>& words) {
    return height_at(words, [](size_t n) { return n / 2; });
}

uint32_t tall_height(const std::vector<OcrWord>& words) {
    // Ten words give index 9, the tallest; eleven still give 9, which passes over one.
    return height_at(words, [](size_t n) { return std::min(n * 9 / 10, n - 1); });
}

double median_word_height(const std::vector<OcrWord>& words) { return std::max<double>(median_height(words), 4); }

}  // namespace quorin
