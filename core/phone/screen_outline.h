#pragma once
// The phone screen's outline inside its coarse box: the four corners of a
// tilted bright screen, and the box tightened to where the screen ends.
#include <optional>

#include "core/base/image.h"

namespace quorin {

struct ScreenPoint {
    double x = 0, y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

struct ScreenQuad {
    ScreenPoint tl, tr, br, bl;
    bool operator==(const ScreenQuad&) const = default;
};

// The bright area near the box on a half-resolution grid, at the first of four
// thresholds where its shape is plausible for the screen (taller than wide,
// opposite sides alike, about the box's area); none otherwise.
std::optional<ScreenQuad> find_screen_quad(RgbaView picture, PixelRect box);

// The box of the median edges where the bright screen ends along seven rows
// and five columns; the box itself when those edges are implausible.
PixelRect tighten_screen_box(RgbaView picture, PixelRect box);

}  // namespace quorin
