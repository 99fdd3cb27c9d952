#pragma once
// The overlay windows over the game: one transparent, click-through, always-on-top
// window that never takes the focus for each enabled read area, and "ov-screen"
// over the whole game picture for a recognised game page. One thread decides every
// 150 ms which windows exist, where they stand and whether they show; the page in
// each window (overlay.html) decides what is drawn, from the events.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/shell.h"
#include "app/state/app_state.h"
#include "app/state/platform_layers.h"
#include "core/base/clock.h"
#include "core/base/image.h"
#include "core/base/json.h"
#include "core/config/config.h"
#include "core/overlay/window_label.h"

namespace quorin {

inline constexpr std::chrono::milliseconds kOverlayPassPeriod{150};
inline constexpr uint32_t kGeometryResendPasses = 13;
inline constexpr std::string_view kOverlayPage = "overlay.html";
inline constexpr std::string_view kOverlayTitle = "Velkor overlay";

// One wanted window of a pass; x, y, w, h (relative to the game rectangle,
// physical pixels) mean something only when visible.
struct OverlayWindowEntry {
    std::string label;
    std::string id;
    std::string placement;
    bool visible = false;
    int32_t x = 0, y = 0, w = 0, h = 0;
    bool operator==(const OverlayWindowEntry&) const = default;
};

// The payload of "geom", sent to one window.
struct OverlayGeometry {
    std::string placement;
    int32_t client_h = 0, client_w = 0, win_x = 0, win_y = 0;
    bool operator==(const OverlayGeometry&) const = default;
};

// {placement, client_h, client_w, win_x, win_y}, in this order.
OrderedJson serialize_overlay_geometry(const OverlayGeometry& g);

// overlay_window_label, remembered per id: a pass asks for every area's label.
class OverlayLabels {
public:
    const std::string& operator()(const std::string& area_id);

private:
    std::map<std::string, std::string, std::less<>> known_;
};

// How a new overlay window is made: hidden, 400 × 200, overlay.html with the
// area id as window.__AREA__.
WindowSpec overlay_window_spec(const std::string& label, std::string_view id);

// The windows a pass wants, in order: the enabled areas (the first of any that
// share a label), then "ov-screen".
std::vector<OverlayWindowEntry> wanted_overlay_windows(const Config& cfg, const std::optional<PixelRect>& game,
                                                       bool page_shown, OverlayLabels& labels);

// What a pass reads of the capture and the engine.
class OverlayScreen {
public:
    virtual ~OverlayScreen() = default;
    // Where the game picture is on the screen (only while the game window is in
    // front, for a window source); none when unknown.
    virtual std::optional<PixelRect> game_rect() = 0;
    // The picture is taken from the screen (a monitor source, or the plain
    // screen-read grabber), where the overlays would show up in it.
    virtual bool capture_from_screen() = 0;
    // A recognised game page is being shown.
    virtual bool page_shown() = 0;
    // Whether a compositing manager runs; none when unknown.
    virtual std::optional<bool> compositing() { return std::nullopt; }
};

// Said while the overlays are on and no compositing manager runs: the
// see-through windows would show as black boxes.
inline constexpr std::string_view kNoCompositorText =
    "No compositing manager is running: the overlay shows as a black box over the game. Start one (picom or xcompmgr) or turn on your desktop's compositing.";
// Passes between two looks for a compositing manager (about 6 s).
inline constexpr uint32_t kCompositorCheckPasses = 40;

// The overlay thread's state and its pass (the sleep left out).
class OverlayWindows {
public:
    explicit OverlayWindows(Shell& shell) : shell_(shell) {}

    // One pass over a copy of the settings.
    void pass(const Config& cfg, OverlayScreen& screen);

private:
    bool exists(const std::string& label) const;
    void refresh_labels();

    Shell& shell_;
    OverlayLabels label_of_;
    std::map<std::string, bool, std::less<>> shown_;
    std::map<std::string, PixelRect, std::less<>> placed_;
    std::map<std::string, OverlayGeometry, std::less<>> sent_;
    void check_compositing(const Config& cfg, OverlayScreen& screen);

    bool capture_excluded_ = false;
    uint32_t pass_count_ = 0;
    // The shell's window labels as last read; read again only when its version moved.
    std::vector<std::string> labels_;
    std::optional<uint64_t> labels_version_;
};

// Sleeps one period, then a pass over a fresh copy of the settings, for ever.
[[noreturn]] void run_overlay_loop(Shell& shell, const ConfigHandle& config, OverlayScreen& screen, Clock& clock);

// The thread body the start-up starts; the game rectangle is read over a
// display connection of its own.
[[noreturn]] void run_overlay_windows(AppHandle app, ConfigHandle config, HubHandle hub, DisplayOpener open_display);

}  // namespace quorin
