#pragma once
// Finding the light chat panel near the frame's lower-right corner.
#include <cstdint>
#include <optional>
#include <span>

#include "core/base/image.h"

namespace quorin {

// The panel's rectangle in frame pixels, or none. `rgba` holds the frame's
// pixels (rows packed); a buffer shorter than width·height·4 gives none.
std::optional<PixelRect> find_chat_panel(std::span<const uint8_t> rgba, uint32_t width, uint32_t height);
// The same for a borrowed frame whose buffer is whole.
std::optional<PixelRect> find_chat_panel(RgbaView frame);

}  // namespace quorin
