#pragma once
// The thread behind the main window's live preview: turns each new preview
// picture of the hub into the JPEG the OBS page server hands out, makes such a
// picture from the newest frame when a page wants one and the source makes
// none, keeps the hub's paused flag in step with the main window, and sends
// the main window "frame" every half second.
#include <functional>
#include <memory>
#include <string>

#include "app/shell/shell.h"
#include "app/state/app_state.h"
#include "core/base/clock.h"
#include "core/base/image.h"

namespace quorin {

struct PreviewSeams {
    Clock* clock = &system_clock();  // the pause of each pass and the visibility-check interval
    std::function<uint64_t()> process_ms;  // the clock of the hub's request times; empty: the process clock
    std::function<Result<std::string>(RgbaView, int quality)> encode;  // empty: the JPEG codec
};

class PreviewWorker {
public:
    static constexpr int kQuality = 85;

    PreviewWorker(AppHandle app, ConfigHandle config, HubHandle hub, PreviewSeams seams = {});
    // One pass of the loop (it starts with its 5 ms pause).
    void pass();
    [[noreturn]] void run();

private:
    void check_window_and_report();

    AppHandle app_;
    ConfigHandle config_;
    HubHandle hub_;
    PreviewSeams seams_;
    std::shared_ptr<const PreviewPicture> last_encoded_;
    Clock::TimePoint last_check_;
};

// The thread body the start-up starts.
[[noreturn]] void preview_worker(AppHandle app, ConfigHandle config, HubHandle hub);

}  // namespace quorin
