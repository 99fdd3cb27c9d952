#pragma once
// Finding the in-game phone's screen: a bright, nearly grey, upright rectangle.
#include <cstdint>
#include <optional>

#include "core/base/image.h"

namespace quorin {

// The best phone-shaped bright area at one brightness threshold, on a grid of
// 6 x 6 cells. `upright` asks for a tall box; without it a wider one may pass.
// Below 175 the box must also clear the bottom row and stand out from its sides.
std::optional<PixelRect> bright_regions(RgbaView picture, int32_t threshold, bool upright);

// bright_regions over the threshold ladder 175 … 75; a lower threshold may
// widen the first box found (by at most half again its area).
std::optional<PixelRect> find_phone_screen(RgbaView picture);

}  // namespace quorin
