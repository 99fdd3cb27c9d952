#pragma once
// Words a game draws in a colour of their own (with a dark outline or shadow, like
// the rest of the line): the runs of consecutive coloured words, with their colour.
#include <optional>
#include <string>
#include <vector>

#include "core/base/image.h"
#include "core/ocr/recognizer.h"
#include "core/ocr/top_rows.h"

namespace quorin {

struct HighlightRun {
    std::string text;    // the run's words joined by single spaces
    std::string colour;  // "#rrggbb"
    bool operator==(const HighlightRun&) const = default;
};

// Empty when the line has no coloured words. A coloured speaker tag of the top row
// comes first unless a run already starts with it.
std::vector<HighlightRun> highlighted_words_text(RgbaView picture, const std::vector<OcrWord>& words);

// The colour of one word's bright stroke pixels next to dark ones (near_dark: one byte
// a pixel, non-zero within 3 pixels of a pixel darker than 70); none for a plain word.
std::optional<TextColour> highlighted_word_colour(RgbaView picture, const std::vector<uint8_t>& near_dark,
                                                  const OcrWord& word);
// The near-dark map of a picture (width × height bytes).
std::vector<uint8_t> near_dark_map(RgbaView picture);

}  // namespace quorin
