#pragma once
// The coloured panel (a bubble, a highlighted row) behind one phone text line.
#include <cstdint>
#include <optional>

#include "core/base/image.h"
#include "core/base/rgb.h"

namespace quorin {

// Pixels the walks may visit: the region cut to the picture.
struct WalkBounds {
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x0 ≤ x < x1, y0 ≤ y < y1
};

// The line's box grown on each side by the typical distance over which pixels
// stay nearer to `inside` (the line's background) than to `outside` (the plain
// screen); none when the two colours are alike or a side has under two walks.
std::optional<PixelRect> measure_line_panel(RgbaView picture, PixelRect line, Rgb inside, Rgb outside, PixelRect region);

// One walk from (x, y) by (dx, dy) for at most `limit` steps: the step of the
// last inside pixel before three that are not; none when the walk leaves the
// bounds or reaches its limit first.
std::optional<uint32_t> panel_run_length(int32_t limit, const WalkBounds& bounds, RgbaView picture, Rgb inside,
                                         Rgb outside, int32_t x, int32_t y, int32_t dx, int32_t dy);

}  // namespace quorin
