/*
 * Finds the stream window by its title and owning process, then closes it or fits it to a monitor.
 * Both jobs poll and look the window up afresh on each pass, so a window that appears or goes away
 * in between is noticed. Each lookup also goes through the client process list, which decides
 * whether a window may be touched.
 */
#include "app/ps5/client_window.h"

#include <algorithm>
#include <vector>

#include "app/ps5/client_process.h"

namespace quorin {

namespace {

bool is_client_window(Display& display, WindowHandle w) {
    std::optional<std::string> title = display.window_title(w);
    if (!title || *title != kRemotePlayWindowTitle) return false;
    return is_our_client_process(static_cast<int>(display.window_pid(w)));
}

// Shared area in pixels, widened to 64 bits before multiplying.
int64_t overlap(const PixelRect& a, const PixelRect& b) {
    const PixelRect i = a.intersect(b);
    return i.empty() ? 0 : static_cast<int64_t>(i.w) * i.h;
}

// Squared gap between the nearest edges, 0 when they touch or overlap. A right edge at 1920 and a
// left edge at 2000 in the same rows give 80 × 80 = 6400; the square is enough for comparing.
int64_t distance(const PixelRect& a, const PixelRect& b) {
    const int64_t dx = std::max<int64_t>({0, b.x - a.right(), a.x - b.right()});
    const int64_t dy = std::max<int64_t>({0, b.y - a.bottom(), a.y - b.bottom()});
    return dx * dx + dy * dy;
}

}  // namespace

std::optional<WindowHandle> find_client_window(Display& display) {
    std::optional<std::vector<WindowHandle>> windows = display.top_level_windows();
    if (!windows) return std::nullopt;
    for (WindowHandle w : *windows)
        if (is_client_window(display, w)) return w;
    return std::nullopt;
}

bool close_remote_play_window(Display& display, Clock& clock) {
    using namespace std::chrono_literals;
    const Clock::TimePoint t0 = clock.now();
    std::vector<WindowHandle> asked;
    while (true) {
        std::optional<WindowHandle> w = find_client_window(display);
        if (!w) break;
        const Clock::Duration passed = clock.now() - t0;
        if (passed > 6s) break;
        // Past 3 s the process is killed instead of asked. The clock is shared by all windows, so
        // one that first shows up this late gets no request to close.
        if (passed > 3s) {
            end_client_process(static_cast<int>(display.window_pid(*w)));
        } else if (std::find(asked.begin(), asked.end(), *w) == asked.end()) {
            (void)display.close_window(*w);
            asked.push_back(*w);
        }
        clock.sleep_for(250ms);
    }
    // Tells that a request was made, not that the window is gone.
    return !asked.empty();
}

void fit_window_to_monitor(Display& display, WindowHandle window) {
    std::optional<Display::WindowFrame> frame = display.window_frame(window);
    std::optional<std::vector<MonitorDetails>> monitors = display.monitors();
    if (!frame || !monitors || monitors->empty()) return;
    // The monitor it overlaps most, else the nearest.
    const MonitorDetails* best = &monitors->front();
    for (const MonitorDetails& m : *monitors) {
        const int64_t a = overlap(m.rect, frame->client), b = overlap(best->rect, frame->client);
        // Distance decides only when neither monitor overlaps the window; with equal overlaps
        // above zero the earlier monitor stays.
        if (a > b || (a == b && a == 0 && distance(m.rect, frame->client) < distance(best->rect, frame->client)))
            best = &m;
    }
    // Leaving here keeps the repeated passes of the fixer from raising the window every time.
    if (!frame->decorated && frame->client == best->rect) return;
    display.fit_window(window, best->rect);
    display.activate_window(window);
}

void run_remote_play_window_fixer(Display& display, Clock& clock) {
    using namespace std::chrono_literals;
    for (int pass = 0; pass < 120; ++pass) {
        clock.sleep_for(500ms);
        if (std::optional<WindowHandle> w = find_client_window(display)) fit_window_to_monitor(display, *w);
    }
}

}  // namespace quorin
