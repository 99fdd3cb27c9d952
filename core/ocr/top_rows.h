#pragma once
// The top row of a word list and the speaker tag that opens it, plus the two
// word orders the readers share. Functions return pointers into the list they
// were given (no copies).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/image.h"
#include "core/game_icons/icon_match.h"
#include "core/ocr/recognizer.h"

namespace quorin {

using WordRefs = std::vector<const OcrWord*>;

struct TopRowTag {
    std::string text;       // the tag's words joined with one blank
    size_t word_count = 0;  // 1, 2 or 3 leading words of the top row
    PixelRect tag_rect;     // bounding box of those words
};

// Red, green and blue, 0 … 255 each; signed so channels can be compared by difference.
using TextColour = std::array<int32_t, 3>;

// "#" and the three channels as two lower-case hex digits each, clamped to 0 … 255.
std::string colour_text(const TextColour& colour);
// Largest channel minus smallest.
int32_t colour_spread(const TextColour& colour);
// Each channel's median (index n / 2 of its values sorted) over a non-empty list.
TextColour median_colour(std::span<const RgbColour> colours);
// Stable, brightest (largest R + G + B) first.
void sort_brightest_first(std::vector<RgbColour>& colours);

struct ColouredTag {
    std::string text;    // as TopRowTag::text
    std::string colour;  // as colour_text
    bool operator==(const ColouredTag&) const = default;
};

// Centre row y + h / 2 (integer halving), the key of sort_words_by_center_y.
uint32_t word_center_y(const OcrWord& word);

// Stable sorts: ascending left edge; ascending vertical centre y + h / 2.
void sort_words_by_x(WordRefs& words);
void sort_words_by_center_y(WordRefs& words);

// The words whose centre lies within the highest-centred word's span, by x.
WordRefs top_row_words(const std::vector<OcrWord>& words);

std::optional<TopRowTag> top_row_speaker_tag(const std::vector<OcrWord>& words);

// The top row's speaker tag with its colour, when the tag is drawn in a saturated
// colour that the words after it do not share.
std::optional<ColouredTag> coloured_speaker_tag(RgbaView picture, const std::vector<OcrWord>& words);

// The colour of the bright text (largest channel 150 or more) inside the rectangles,
// from the brightest of its pixels; none with fewer than 12 such pixels. Rectangles are
// cut at the picture's edges.
std::optional<TextColour> bright_text_colour(RgbaView picture, std::span<const PixelRect> rects);

}  // namespace quorin
