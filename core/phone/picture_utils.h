#pragma once
// Picture helpers the phone readers and the engine's phone items share.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/image.h"
#include "core/base/rgb.h"

namespace quorin {

// A box relative to an origin (both signed), as the engine's small pictures are given.
struct OffsetBox {
    int32_t x = 0, y = 0;
    uint32_t w = 0, h = 0;
};

// Cuts the box out of the picture (moved inside at the left and top, cut at the
// right and bottom), scales it to target_height (width in proportion, triangle
// filter) with alpha 255, and encodes it as PNG. None under 4 x 4 pixels.
std::optional<std::string> crop_scale_rgba(RgbaView picture, int32_t origin_x, int32_t origin_y, OffsetBox box,
                                           uint32_t target_height);

// The typical light-grey colour just right of the first light-grey pixel of
// the rows y_lo … y_hi (every second row) inside the left third of `line`; the
// colour six columns in when no row has one.
Rgb sample_box_rows(RgbaView picture, PixelRect line, uint32_t y_lo, uint32_t y_hi);

// Each channel's upper median; black for no colours. Reorders the list.
Rgb median_rgb(std::vector<Rgb>& colours);

}  // namespace quorin
