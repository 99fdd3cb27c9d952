#pragma once
// Small X11 helpers for tests that run under tests/support/with-display.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/image.h"
#include "core/base/result.h"

namespace quorin::test {

// A top-level window whose title is exactly name, looked for until limit passes.
std::optional<unsigned long> wait_for_window(const std::string& name,
                                             std::chrono::milliseconds limit = std::chrono::seconds(30));
// The window the window manager names active (_NET_ACTIVE_WINDOW); 0 for none.
unsigned long active_window();
// Waits until the active window is `window`; false when limit passed first.
bool wait_active_window(unsigned long window, std::chrono::milliseconds limit = std::chrono::seconds(20));
// What a window manager sends when the user closes a window (WM_DELETE_WINDOW).
bool send_close_request(unsigned long window);
// The whole screen as it is shown, or one rectangle of it (clipped to the screen).
Result<RgbaImage> grab_screen();
Result<RgbaImage> grab_screen_rect(PixelRect rect);
// One rectangle of the screen read again and again over a connection of its own
// through shared memory: a plain read of a large rectangle goes through the
// socket, takes the single-threaded server tens of milliseconds under load and
// holds up every client's drawing meanwhile, which a watcher of the screen must not do.
class ScreenProbe {
public:
    explicit ScreenProbe(PixelRect rect);  // clipped to the screen
    ~ScreenProbe();
    ScreenProbe(const ScreenProbe&) = delete;
    ScreenProbe& operator=(const ScreenProbe&) = delete;
    Result<RgbaImage> grab();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
// Where the viewable windows whose title is exactly name stand on the screen.
std::vector<PixelRect> shown_windows_named(const std::string& name);
// Counted on an 8-pixel grid: distinct colours (a blank screen has one or
// two), and the grid points of one colour (about area / 64 for a filled area).
size_t colour_count(const RgbaImage& img);
size_t grid_points_of(const RgbaImage& img, Rgba colour);

}  // namespace quorin::test
