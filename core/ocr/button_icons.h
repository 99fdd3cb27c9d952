#pragma once
// Controller-button pictures inside recognised text lines: found among the words,
// as bright blobs beside them or as contrasted squares in wide gaps, recognised
// against the game-icon templates or cut out of the picture, and written into the
// line text as numbered placeholders ⟦1⟧, ⟦2⟧ … with one icon token each.
#include <optional>
#include <string>
#include <vector>

#include "core/base/image.h"
#include "core/ocr/recognizer.h"
#include "core/ocr/word_heights.h"

namespace quorin {

struct LineIcons {
    // The rebuilt text; icon n (from 1, reading order) stands as U+27E6 n U+27E7.
    std::string text;
    // Token of icon n at position n - 1: the scale with three decimals, "|" and the
    // picture as a PNG data URL ("1.250|data:image/png;base64,…").
    std::vector<std::string> icons;
    // Bounding box of all words and icons; absent without words.
    std::optional<PixelRect> box;
    bool operator==(const LineIcons&) const = default;
};

LineIcons find_button_icons_in_line(RgbaView picture, const std::vector<OcrWord>& words);
// The box of find_button_icons_in_line; none without a picture.
std::optional<PixelRect> find_button_icons_if_any(std::optional<RgbaView> picture, const std::vector<OcrWord>& words);

// Whether a word is a misread button (R1, LT, a tall «0», a bright square of a word…).
// mh is the median word height of the call (at least 4).
bool word_looks_like_icon(const OcrWord& word, RgbaView picture, double mh);

// A connected set of bright pixels of the search.
struct IconBlob {
    uint32_t min_x, min_y, max_x, max_y;  // inclusive
    uint32_t count;                       // pixels
    uint32_t width() const { return max_x - min_x + 1; }
    uint32_t height() const { return max_y - min_y + 1; }
    bool operator==(const IconBlob&) const = default;
};
// Merges the first pair (list order) of blobs both at most 2.5 mh across that lie
// within 2 pixels of each other, into the earlier one, until no pair is left.
void merge_icon_blobs(std::vector<IconBlob>& blobs, double mh);

}  // namespace quorin
