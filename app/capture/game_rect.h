#pragma once
// Where on the screen the game picture is: for the overlay windows, the frame
// saver and the virtual camera.
#include <optional>

#include "app/capture/display.h"
#include "core/base/image.h"
#include "core/frames/frame_hub.h"

namespace quorin {

// The target monitor's rectangle, or the target window's client area (only while it
// is in front when only_if_foreground), narrowed by the hub's area crop.
std::optional<PixelRect> game_rect_on_screen(const FrameHub& hub, bool only_if_foreground, Display& display);

}  // namespace quorin
