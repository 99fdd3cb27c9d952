#pragma once
// Keeping only the words that sit inside a text box, and keeping that box steady:
// when the box jumps away from the one found a moment ago (or none is found), the
// rows under the earlier box are taken instead.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/base/image.h"
#include "core/ocr/recognizer.h"

namespace quorin {

struct BoxedText {
    std::vector<OcrWord> words;  // copies, in input order, or renumbered rows under the earlier box
    PixelRect box_rect;
    // True when box_rect was found in this picture; false when the words were taken
    // from under the earlier box.
    bool box_found = false;
    bool operator==(const BoxedText&) const = default;
};

// `previous` is the caller's remembered box (found with box_found true), if any.
std::optional<BoxedText> split_text_by_boxes(RgbaView picture, const std::vector<OcrWord>& words,
                                             std::optional<PixelRect> previous);

// The panel around the line rectangle of the words (as the icon-aware line reader
// reports it); none when there is no rectangle or no panel.
std::optional<PixelRect> find_text_box_around_words(RgbaView picture, uint32_t line_height,
                                                    const std::vector<OcrWord>& words);

}  // namespace quorin
