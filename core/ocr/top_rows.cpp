/*
 * Picks the words level with the highest-centred one, orders them by x and asks
 * find_speaker_tag_words whether they open with a speaker tag. For a coloured tag it then compares
 * the bright pixels in the tag's box with those of the words that follow, and reports the tag when
 * its colour is strong and its own. Rows hold pointers into the caller's word list, so that list
 * must stay alive and unchanged while a row is in use.
 */
#include "core/ocr/top_rows.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "core/speaker/speaker_tags.h"

namespace quorin {
namespace {

// Word edges as a signed rectangle; edges past the int range are held at its end, so
// a far-off box stays far off instead of wrapping into the picture.
PixelRect clamped_rect(uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1) {
    constexpr uint64_t kMax = std::numeric_limits<int>::max();
    // Callers pass x1 ≥ x0 and y1 ≥ y0. Holding both corners at the same limit keeps that order,
    // so the sizes cannot go negative, and a box wholly past the limit gets size 0.
    x0 = std::min(x0, kMax), y0 = std::min(y0, kMax), x1 = std::min(x1, kMax), y1 = std::min(y1, kMax);
    return PixelRect{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
}

// The tag that opens a row of words in x order.
std::optional<TopRowTag> tag_of_row(const WordRefs& row) {
    std::vector<std::string> texts;
    texts.reserve(row.size());
    for (const OcrWord* w : row) texts.push_back(w->text);
    // The count never exceeds the number of texts, so row[i] below stays in range; an empty row
    // gives none.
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
        // Widened before the addition, which could wrap in 32 bits.
        x1 = std::max<uint64_t>(x1, static_cast<uint64_t>(w.x) + w.w);
        y1 = std::max<uint64_t>(y1, static_cast<uint64_t>(w.y) + w.h);
    }
    tag.tag_rect = clamped_rect(x0, y0, x1, y1);
    return tag;
}

PixelRect rect_of(const OcrWord& w) { return clamped_rect(w.x, w.y, uint64_t{w.x} + w.w, uint64_t{w.y} + w.h); }

}  // namespace

uint32_t word_center_y(const OcrWord& w) { return w.y + w.h / 2; }

std::string colour_text(const TextColour& c) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "#";
    for (int32_t v : c) {
        const int32_t k = std::clamp(v, 0, 255);
        // High four bits, then low four: 200 is 12 · 16 + 8 and prints as c8.
        out += kHex[k >> 4];
        out += kHex[k & 15];
    }
    return out;
}

TextColour median_colour(std::span<const RgbColour> colours) {
    TextColour out{};
    // The channels are taken separately, so the result may be a colour that no single pixel has.
    for (int c = 0; c < 3; ++c) out[static_cast<size_t>(c)] = static_cast<int32_t>(channel_median(colours, c));
    return out;
}

void sort_brightest_first(std::vector<RgbColour>& colours) {
    std::stable_sort(colours.begin(), colours.end(),
                     [](const RgbColour& a, const RgbColour& b) { return a[0] + a[1] + a[2] > b[0] + b[1] + b[2]; });
}

int32_t colour_spread(const TextColour& c) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }

void sort_words_by_x(WordRefs& words) {
    std::stable_sort(words.begin(), words.end(), [](const OcrWord* a, const OcrWord* b) { return a->x < b->x; });
}

void sort_words_by_center_y(WordRefs& words) {
    std::stable_sort(words.begin(), words.end(),
                     [](const OcrWord* a, const OcrWord* b) { return word_center_y(*a) < word_center_y(*b); });
}

WordRefs top_row_words(const std::vector<OcrWord>& words) {
    WordRefs row;
    if (words.empty()) return row;
    const OcrWord* top = &words[0];
    for (const auto& w : words)
        if (word_center_y(w) < word_center_y(*top)) top = &w;
    // For a top word with y = 100 and h = 20, words with centres 100 … 120 join the row, both ends
    // included. When centres tie, the earlier word in the list sets the span.
    const uint64_t lo = top->y, hi = static_cast<uint64_t>(top->y) + top->h;
    for (const auto& w : words)
        if (word_center_y(w) >= lo && word_center_y(w) <= hi) row.push_back(&w);
    sort_words_by_x(row);
    return row;
}

std::optional<TopRowTag> top_row_speaker_tag(const std::vector<OcrWord>& words) {
    return tag_of_row(top_row_words(words));
}

std::optional<ColouredTag> coloured_speaker_tag(RgbaView picture, const std::vector<OcrWord>& words) {
    // The row is built here rather than through top_row_speaker_tag because the words after the
    // tag are needed too.
    const WordRefs row = top_row_words(words);
    const auto tag = tag_of_row(row);
    if (!tag) return std::nullopt;
    const auto tag_colour = bright_text_colour(picture, std::span(&tag->tag_rect, 1));
    // Near-grey text stops here: (200, 190, 180) has a spread of 20, (240, 210, 190) one of 50.
    if (!tag_colour || colour_spread(*tag_colour) < 22) return std::nullopt;
    std::vector<PixelRect> rest;
    for (size_t i = tag->word_count; i < row.size() && rest.size() < 4; ++i) rest.push_back(rect_of(*row[i]));
    // With no words after the tag, or too few bright pixels in them, there is nothing to compare
    // and the spread test alone decides.
    if (const auto rest_colour = bright_text_colour(picture, rest)) {
        // Both conditions must hold to be the same. Tag (240, 210, 190) and rest (230, 205, 185)
        // differ by 5 in spread and at most 10 in a channel, so the tag is refused; against a rest
        // of (235, 230, 225) the spreads differ by 40 and it is kept.
        bool same = colour_spread(*tag_colour) - colour_spread(*rest_colour) <= 14;
        for (int ch = 0; ch < 3; ++ch) same = same && std::abs((*rest_colour)[ch] - (*tag_colour)[ch]) <= 24;
        if (same) return std::nullopt;  // drawn like the rest of the row
    }
    return ColouredTag{tag->text, colour_text(*tag_colour)};
}

std::optional<TextColour> bright_text_colour(RgbaView pic, std::span<const PixelRect> rects) {
    if (pic.empty()) return std::nullopt;
    std::vector<RgbColour> px;
    for (const PixelRect& r : rects) {
        // The 64-bit sums cannot overflow, and a rectangle with a negative size or outside the
        // picture adds no pixels.
        const int64_t x0 = std::max<int64_t>(r.x, 0), y0 = std::max<int64_t>(r.y, 0);
        const int64_t x1 = std::min<int64_t>(int64_t{r.x} + std::max(r.w, 0), pic.width);
        const int64_t y1 = std::min<int64_t>(int64_t{r.y} + std::max(r.h, 0), pic.height);
        for (int64_t y = y0; y < y1; ++y)
            for (int64_t x = x0; x < x1; ++x) {
                const uint8_t* p = pic.pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
                if (std::max({p[0], p[1], p[2]}) >= 150) px.push_back({p[0], p[1], p[2]});
            }
    }
    if (px.size() < 12) return std::nullopt;
    sort_brightest_first(px);
    // The brightest two fifths, but at least 12: 100 pixels give 40, 20 give 12. The size check
    // above ensures that 12 exist. Dimmer pixels, such as blended letter edges, are left out of
    // the median this way.
    const size_t used = std::max<size_t>(12, 2 * px.size() / 5);
    return median_colour(std::span(px).first(used));
}

}  // namespace quorin
