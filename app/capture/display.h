#pragma once
// What capture needs of the window system, behind one interface so that every
// rule runs over a fake in the tests. The X11 layer is platform/x11.
// Every function may be called from any thread.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/image.h"
#include "core/base/result.h"
#include "core/frames/frame_hub.h"

namespace quorin {

struct MonitorDetails {
    std::string device_name;    // the output's name, e.g. "HDMI-1"
    PixelRect rect;             // screen pixels
    std::string friendly_name;  // the monitor's own name; empty when unknown
    uint32_t mode_width = 0, mode_height = 0;  // current mode; 0 when unknown
};

enum class PixelOrder { rgba, bgra };

// One picture as read: rows with a pitch, valid until the next read of its source.
struct MappedPixels {
    const uint8_t* data = nullptr;
    uint32_t width = 0, height = 0;
    size_t row_pitch = 0;
    PixelOrder order = PixelOrder::rgba;  // bgra: B,G,R and a fourth byte that carries nothing
    bool unchanged = false;  // nothing was drawn since the last read: the same picture as then
};

// A native capture of one monitor or window, used by one session thread.
class NativeSource {
public:
    virtual ~NativeSource() = default;
    // The current picture; none while there is nothing to show (a minimised window).
    // An error ends the session.
    virtual Result<std::optional<MappedPixels>> read() = 0;
    // Sleeps until the source reports something drawn or changed since the last
    // read, at most `limit`; true when it did. A source without reports answers
    // at once that something may have changed.
    virtual bool wait_for_report(std::chrono::milliseconds limit) {
        (void)limit;
        return true;
    }
};

struct CaptureTarget {
    std::string monitor;      // a monitor's device name, or empty for a window
    WindowHandle window = 0;
};

class Display {
public:
    virtual ~Display() = default;

    // Top-level windows in the system's order; none when they can't be enumerated.
    virtual std::optional<std::vector<WindowHandle>> top_level_windows() = 0;
    // The first top-level window whose title is exactly this, hidden ones too; 0 when none.
    virtual WindowHandle find_window_named(const std::string& title) = 0;
    virtual bool window_exists(WindowHandle w) = 0;
    // Shown, or minimised (a window that was never shown or was withdrawn is not visible).
    virtual bool is_window_visible(WindowHandle w) = 0;
    virtual bool is_minimised(WindowHandle w) = 0;
    // Tool palettes, menus, docks, pop-ups and windows kept off the task bar.
    virtual bool is_tool_window(WindowHandle w) = 0;
    // The client area's screen position and size (may be empty); none when unreadable.
    virtual std::optional<PixelRect> client_rect(WindowHandle w) = 0;
    // None when the window is gone; an untitled window gives "".
    virtual std::optional<std::string> window_title(WindowHandle w) = 0;
    // 0 when the window names no process.
    virtual uint32_t window_pid(WindowHandle w) = 0;
    virtual WindowHandle foreground_window() = 0;
    // Asks for the window to come to the front with the focus; a window that is
    // gone by then is left alone.
    virtual void activate_window(WindowHandle w) = 0;

    // Handling another program's window (the remote-play client's). A display
    // without it leaves every window alone.
    struct WindowFrame {
        PixelRect client;        // the client area on the screen
        bool decorated = false;  // a title bar or border of the window manager around it
    };
    // Asks the window to close, as its close button would; false when it is gone.
    virtual bool close_window(WindowHandle) { return false; }
    virtual std::optional<WindowFrame> window_frame(WindowHandle) { return std::nullopt; }
    // Makes the window cover rect without title bar or border, above the others.
    virtual void fit_window(WindowHandle, const PixelRect&) {}

    // The base name of the process's executable; none when unreadable.
    virtual std::optional<std::string> process_name(uint32_t pid) = 0;
    virtual bool is_process_elevated(uint32_t pid) = 0;
    virtual uint32_t own_pid() = 0;

    // None when the monitors can't be enumerated.
    virtual std::optional<std::vector<MonitorDetails>> monitors() = 0;

    // Opens a native capture on the calling thread (the session thread).
    virtual Result<std::unique_ptr<NativeSource>> open_native(const CaptureTarget& target, bool border_off) = 0;
    // Whether the system can make a native capture of the window at all, with its error text.
    virtual Status check_window_capture(WindowHandle w) = 0;
    // What the screen shows in the rectangle (covering windows included), RGBA w*h*4.
    virtual std::optional<std::vector<uint8_t>> grab_screen_rect(int x, int y, int w, int h) = 0;
    // Whether a compositing manager runs (without one a see-through window
    // shows black); none when the display cannot tell.
    virtual std::optional<bool> compositing() { return std::nullopt; }
};

}  // namespace quorin
