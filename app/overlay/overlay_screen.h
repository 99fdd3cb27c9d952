#pragma once
// The overlay thread's view of the capture and the engine, read from the frame hub.
#include <memory>

#include "app/capture/display.h"
#include "app/overlay/overlay_windows.h"

namespace quorin {

class HubOverlayScreen final : public OverlayScreen {
public:
    // display: a connection of the overlay thread's own. Without one the game
    // rectangle stays unknown and the windows stay hidden.
    HubOverlayScreen(HubHandle hub, std::shared_ptr<Display> display)
        : hub_(std::move(hub)), display_(std::move(display)) {}

    std::optional<PixelRect> game_rect() override;
    bool capture_from_screen() override;
    bool page_shown() override;
    std::optional<bool> compositing() override { return display_ ? display_->compositing() : std::nullopt; }

private:
    HubHandle hub_;
    std::shared_ptr<Display> display_;
};

}  // namespace quorin
