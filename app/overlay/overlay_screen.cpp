#include "app/overlay/overlay_screen.h"

namespace quorin {

// The hub on main does not carry the capture's game rectangle and flags or the
// engine's live state yet: until it does, the windows exist, hidden.
std::optional<PixelRect> HubOverlayScreen::game_rect() { return std::nullopt; }
bool HubOverlayScreen::capture_from_screen() { return false; }
bool HubOverlayScreen::page_shown() { return false; }

}  // namespace quorin
