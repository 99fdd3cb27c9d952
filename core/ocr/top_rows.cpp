#include "core/ocr/top_rows.h"

#include <algorithm>
#include <limits>

#include "core/ocr/speaker_tags.h"

namespace quorin {
namespace {

uint32_t center_y(const OcrWord& w) { return w.y + w.h / 2; }

}  // namespace

void sort_words_by_x(WordRefs& words) {
    std::stable_sort(words.begin(), words.end(), [](const OcrWord* a, const OcrWord* b) { return a->x < b->x; });
}

void sort_words_by_center_y(WordRefs& words) {
    std::stable_sort(words.begin(), words.end(),
                     [](const OcrWord* a, const OcrWord* b) { return center_y(*a) < center_y(*b); });
}

WordRefs top_row_words(const std::vector<OcrWord>& words) {
    WordRefs row;
    if (words.empty()) return row;
    const OcrWord* top = &words[0];
    for (const auto& w : words)
        if (center_y(w) < center_y(*top)) top = &w;
    const uint64_t lo = top->y, hi = static_cast<uint64_t>(top->y) + top->h;
    for (const auto& w : words)
        if (center_y(w) >= lo && center_y(w) <= hi) row.push_back(&w);
    sort_words_by_x(row);
    return row;
}

std::optional<TopRowTag> top_row_speaker_tag(const std::vector<OcrWord>& words) {
    const WordRefs row = top_row_words(words);
    std::vector<std::string> texts;
    texts.reserve(row.size());
    for (const OcrWord* w : row) texts.push_back(w->text);
    const auto k = find_speaker_tag_words(texts);
    if (!k) return std::nullopt;
    TopRowTag tag;
    tag.word_count = *k;
    uint32_t x0 = std::numeric_limits<uint32_t>::max(), y0 = x0;
    uint64_t x1 = 0, y1 = 0;
    for (size_t i = 0; i < *k; ++i) {
        const OcrWord& w = *row[i];
        if (i) tag.text += ' ';
        tag.text += w.text;
        x0 = std::min(x0, w.x);
        y0 = std::min(y0, w.y);
        x1 = std::max<uint64_t>(x1, static_cast<uint64_t>(w.x) + w.w);
        y1 = std::max<uint64_t>(y1, static_cast<uint64_t>(w.y) + w.h);
    }
    tag.tag_rect = PixelRect{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                             static_cast<int>(y1 - y0)};
    return tag;
}

}  // namespace quorin
