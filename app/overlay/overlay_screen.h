#pragma once
// The overlay thread's view of the capture and the engine, read from the frame hub.
#include "app/overlay/overlay_windows.h"

namespace quorin {

class HubOverlayScreen final : public OverlayScreen {
public:
    explicit HubOverlayScreen(HubHandle hub) : hub_(std::move(hub)) {}

    std::optional<PixelRect> game_rect() override;
    bool capture_from_screen() override;
    bool page_shown() override;

private:
    HubHandle hub_;
};

}  // namespace quorin
