#pragma once
// The thread behind the main window's live preview: turns each new preview
// picture of the hub into the JPEG the OBS page server hands out (a picture
// equal to the last one is skipped, so an unchanged game sends nothing), makes such a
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
    // Sleeps until a frame or preview picture newer than the counts given came, at
    // most the duration; empty: each pass pauses 5 ms on `clock` instead.
    std::function<void(uint64_t frames, uint64_t previews, Clock::Duration limit)> wait_for_picture;
    std::function<uint64_t()> process_ms;  // the clock of the hub's request times; empty: the process clock
    std::function<Result<std::string>(RgbaView, int quality)> encode;  // empty: the JPEG codec
};

class PreviewWorker {
public:
    static constexpr int kQuality = 85;

    PreviewWorker(AppHandle app, ConfigHandle config, HubHandle hub, PreviewSeams seams = {});
    // One pass of the loop (it starts with its pause: 5 ms, or until a picture came).
    void pass();
    [[noreturn]] void run();

private:
    void pause();
    void encode(const PreviewPicture& picture);
    void check_window_and_report();

    AppHandle app_;
    ConfigHandle config_;
    HubHandle hub_;
    PreviewSeams seams_;
    std::shared_ptr<const PreviewPicture> last_encoded_;
    uint64_t last_published_ = 0;  // the JPEG slot's number of the last picture encoded here; 0: none or failed
    Clock::TimePoint last_check_;
    uint64_t frames_seen_ = 0, previews_seen_ = 0;  // the hub's counts when the last pass looked
};

// The thread body the start-up starts.
[[noreturn]] void preview_worker(AppHandle app, ConfigHandle config, HubHandle hub);

}  // namespace quorin
