#pragma once
// The remote-play client's stream window, titled "chiaki-ng:velkor": closed
// before a new stream, fitted to its monitor during the stream's first minute.
// Only a window with exactly that title whose process is a client this
// program started is ever touched.
#include <optional>
#include <string_view>

#include "app/capture/display.h"
#include "app/capture/screen_capture.h"
#include "core/base/clock.h"

namespace quorin {

// The first such window of the window list; none when there is none.
std::optional<WindowHandle> find_client_window(Display& display);

// Asks every client window once to close, ends the process of one still open
// after 3 s (one a pass, passes 250 ms apart), gives up after 6 s. True when it
// asked at least one window.
bool close_remote_play_window(Display& display, Clock& clock);

// Covers the window's nearest monitor without title bar or border and brings
// it to the front; a window that already does is left alone.
void fit_window_to_monitor(Display& display, WindowHandle window);

// 120 passes 500 ms apart: each fits the client window when there is one.
void run_remote_play_window_fixer(Display& display, Clock& clock);

}  // namespace quorin
