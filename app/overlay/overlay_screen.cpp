#include "app/overlay/overlay_screen.h"

#include "app/capture/game_rect.h"
#include "core/live/live_state.h"

namespace quorin {

std::optional<PixelRect> HubOverlayScreen::game_rect() {
    if (!display_) return std::nullopt;
    // Only while the game is the window in front: over another window the overlays would stand in its way.
    return game_rect_on_screen(*hub_, true, *display_);
}

bool HubOverlayScreen::capture_from_screen() {
    return hub_->screen_source.load() || hub_->gdi_capture_running.load();
}

bool HubOverlayScreen::page_shown() { return hub_->live && hub_->live->page_shown.load(); }

}  // namespace quorin
