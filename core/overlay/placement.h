#pragma once
// Where the overlay window of one read area stands over the game picture: the
// region the translation is drawn in (a band above or below the English text, a
// side strip, the custom output box...), larger than the English text because a
// translation often needs more lines.
#include <cstdint>
#include <optional>

#include "core/base/image.h"
#include "core/config/config.h"

namespace quorin {

// f × s truncated toward zero and saturated to 32 bits; NaN gives 0.
int32_t to_px(double f, int32_t s);

// The window rectangle relative to the game rectangle's top-left corner, in
// physical pixels, for a game rectangle of w × h pixels. None when the game
// rectangle is too small for the window's minimum size (50 pixels, 20 for the
// custom box): the window is hidden rather than made larger than the game.
std::optional<PixelRect> overlay_rect(const Area& area, int32_t w, int32_t h);

}  // namespace quorin
