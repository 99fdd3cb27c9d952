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
};

// `grey`: width × height bytes, 0 black … 255 white.
TextInk keep_text_ink(const std::vector<uint8_t>& grey, int width, int height);

}  // namespace quorin
