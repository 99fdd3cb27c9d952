/*
 * Finds the screen rectangle the game picture occupies. A valid target monitor in the hub wins;
 * otherwise the target window's client area is read through the display, and either is narrowed by
 * the hub's area crop. Nothing is kept between calls.
 */
#include "app/capture/game_rect.h"

#include <algorithm>

#include "app/capture/source_lists.h"
#include "core/frames/conversions.h"

namespace quorin {
namespace {

PixelRect narrowed(const PixelRect& r, const std::optional<Crop>& crop) {
    if (!crop) return r;
    // Each side is raised to at least 1 before the cast, as a negative one would turn into a huge
    // unsigned size.
    PixelRect c = crop_rect_from_fractions(static_cast<uint32_t>(std::max(r.w, 1)),
                                           static_cast<uint32_t>(std::max(r.h, 1)), *crop);
    // The crop is relative to r: an offset of 100,50 inside a rectangle at 1920,0 starts at
    // 2020,50 on the screen.
    return {r.x + c.x, r.y + c.y, c.w, c.h};
}

}  // namespace

std::optional<PixelRect> game_rect_on_screen(const FrameHub& hub, bool only_if_foreground, Display& display) {
    // A monitor is always in front. Its lock is held while the crop is read: the one nesting of hub locks.
    std::optional<PixelRect> on_monitor =
        hub.target_monitor.with([&](const TargetMonitor& m) -> std::optional<PixelRect> {
            if (!m.valid) return std::nullopt;
            return narrowed({m.x, m.y, m.w, m.h}, hub.area_crop.copy());
        });
    if (on_monitor) return on_monitor;

    const WindowHandle window = hub.target_window.load();
    if (only_if_foreground && (window == 0 || display.foreground_window() != window)) return std::nullopt;
    std::optional<PixelRect> rect = client_rect_on_screen(display, window);
    if (!rect) return std::nullopt;
    return narrowed(*rect, hub.area_crop.copy());
}

}  // namespace quorin
