#pragma once
// Monitors and pixels on X11. Callers hold the connection's mutex where it is shared.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/capture/display.h"
#include "platform/x11/x11_connection.h"

namespace quorin::x11 {

// XRandR monitors (active ones); one whole-screen monitor "screen" without XRandR 1.5.
std::optional<std::vector<MonitorDetails>> list_monitors(Connection& conn);

// XShm grabs of the root window over the named monitor; the connection becomes the source's own.
Result<std::unique_ptr<NativeSource>> open_monitor_source(std::unique_ptr<Connection> conn, const std::string& monitor);
// XComposite: the window's own contents, also where other windows cover it.
Result<std::unique_ptr<NativeSource>> open_window_source(std::unique_ptr<Connection> conn, Window window);

// Whether the server can give the window's contents as a pixmap, with its error text.
Status check_window_pixmap(Connection& conn, Window window);

// What the screen shows in the rectangle (plain XGetImage of the root), RGBA; the part
// outside the screen is black.
std::optional<std::vector<uint8_t>> read_root_rect(Connection& conn, int x, int y, int w, int h);

}  // namespace quorin::x11
