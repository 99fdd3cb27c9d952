#pragma once
// The monitor and window lists the pages show, and the look-ups that turn a
// stored title or monitor name into a live window or monitor again. Nothing is
// cached: every call asks the display afresh.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/capture/display.h"

namespace quorin {

struct CaptureSourceEntry {
    std::string id;  // device name; the source key is "screen:" + id
    uint64_t number = 0;
    std::string name;
    uint32_t w = 0, h = 0;
    bool operator==(const CaptureSourceEntry&) const = default;
};

struct WindowSourceEntry {
    std::string title;    // without white space at the ends
    std::string process;  // executable base name; empty when unreadable
    bool operator==(const WindowSourceEntry&) const = default;
};

// The display number in a device name: the digits after "\\.\DISPLAY" (a leading
// "+" allowed), else the digits the name ends with; 0 when there are none.
uint64_t display_number(std::string_view device_name);

std::vector<CaptureSourceEntry> enumerate_screens(Display& display);
std::vector<WindowSourceEntry> enumerate_windows(Display& display, std::string_view skip_title);

// Visible, readable, not a tool window, and not one of this program's own windows.
bool is_capturable_window(Display& display, WindowHandle w);
std::optional<WindowSourceEntry> describe_listed_window(Display& display, std::string_view skip_title,
                                                        WindowHandle w);
// The capturable top-level windows in the system's order.
std::vector<WindowHandle> listed_windows(Display& display);

std::optional<WindowHandle> find_window_by_title(Display& display, std::string_view title);
std::optional<WindowHandle> find_window_by_process(Display& display, const std::vector<WindowHandle>& listed,
                                                   std::string_view process_name);
std::optional<MonitorDetails> find_monitor_by_name(Display& display, std::string_view device_name);
// None for 0, a gone or minimised window, or a client area of 50 pixels or less either way.
std::optional<PixelRect> client_rect_on_screen(Display& display, WindowHandle w);

}  // namespace quorin
