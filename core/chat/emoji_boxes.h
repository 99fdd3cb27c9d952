#pragma once
// Small strongly coloured pictures (emoji, stickers) between the words of a
// message, found by colour against the measured background and text colours.
#include <cstdint>
#include <vector>

#include "core/base/image.h"
#include "core/base/rgb.h"

namespace quorin {

// Neither grey, background, text, nor a blend of the two (anti-aliased text edges).
bool is_emoji_pixel(Rgb pixel, Rgb background, Rgb text);

// Boxes of the marks about `size` pixels across that sit on the background
// inside `region` (clipped to the picture), picture pixels, in reading order.
std::vector<PixelRect> find_emoji_boxes(RgbaView picture, PixelRect region, Rgb background, Rgb text, uint32_t size);

}  // namespace quorin
