#pragma once
// Keeps the ink of text lines in a prepared picture (dark text on a light
// ground) and clears the rest. Tesseract's page analysis turns busy scenery
// into words, splits lines at it and glues words together across it; the
// readers were tuned on an engine that ignores scenery. So, before Tesseract
// sees a picture: dark parts are grouped into 8-connected parts, parts of
// letter size that stand in a row like letters form text lines, and only the
// parts inside those lines are kept.
#include <cstdint>
#include <vector>

#include "core/base/image.h"

namespace quorin {

struct TextInk {
    std::vector<uint8_t> grey;      // the picture with everything but the lines cleared to 255
    std::vector<PixelRect> lines;  // the text lines found, top to bottom
    bool crisp_shadowed = false;   // a crisp picture with a line over its own shadow
    bool sharpened = false;        // a soft picture, its ink kept out of it sharpened
};

// `grey`: width × height bytes, 0 black … 255 white.
TextInk keep_text_ink(const std::vector<uint8_t>& grey, int width, int height);

// A part of the ink darker than a level as the clean-up finds it:
// 8-connected, numbered in order of its first pixel row by row; its box (x1,
// y1 exclusive), its pixels and their tones' sum, and its edges after the ink
// (right of and below it) and before it (left of and above it), each with
// those that have a lit pixel (192 and lighter) within three pixels out; of
// the edges below and above, the same alone. Parts nearly the picture's
// height or wide scenery across most of it have no edges counted.
struct InkPart {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int area = 0;
    int64_t grey_sum = 0;
    int after = 0, lit_after = 0, before = 0, lit_before = 0;
    int below = 0, lit_below = 0, above = 0, lit_above = 0;
    bool operator==(const InkPart&) const = default;
};
std::vector<InkPart> ink_parts(const std::vector<uint8_t>& grey, int width, int height, uint8_t level);

}  // namespace quorin
