/*
 * Feeds the frame hub with pictures of one OBS source from two loops, one for full-size frames and
 * one for JPEG previews, each over its own connection. Both loops and the worker that owns them
 * share one stop flag, polled between steps and read again after each screenshot call. A frame
 * loop that cannot connect or get a shot raises the flag, which ends the preview loop too; the
 * preview loop answers its own failures by connecting again.
 */
#include "app/obs/obs_source.h"

#include <optional>
#include <system_error>

#include "app/obs/obs_client.h"
#include "core/frames/conversions.h"

namespace quorin {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kGiveUpWait{2000};
constexpr milliseconds kReconnectWait{1000};
constexpr milliseconds kFrameStep{4};
constexpr milliseconds kPreviewStep{3};
constexpr milliseconds kPauseSlice{10};
constexpr int64_t kPreviewFloorMs = 16;

bool stopping(const ObsSourceArgs& a) { return a.stop->load(); }

// Sleeps, but ends early once the stop flag is set.
void pause(const ObsSourceArgs& a, Clock& clock, milliseconds d) {
    // The wait is cut into slices of at most kPauseSlice, so a stop is noticed after about 10 ms
    // even within a 2000 ms pause.
    const auto until = clock.now() + d;
    while (!stopping(a)) {
        auto left = until - clock.now();
        if (left <= Clock::Duration::zero()) return;
        clock.sleep_for(std::min<Clock::Duration>(left, kPauseSlice));
    }
}

int64_t ms_since(Clock& clock, Clock::TimePoint t) {
    return std::chrono::duration_cast<milliseconds>(clock.now() - t).count();
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

void run_obs_source_frames(const ObsSourceArgs& a, const ObsSourceTiming& timing) {
    Clock& clock = *timing.clock;
    FrameHub& hub = *a.hub;
    Result<ObsConnection> c = connect_obs(a.port, a.password);
    // A stopped pair leaves the hub to its successor: nothing is published or shown after the stop.
    if (!c) {
        if (stopping(a)) return;
        set_capture_status(hub, c.error());
        // The flag goes up only after this pause, so alive() stays true meanwhile and a
        // replacement pair is not started in a tight loop.
        pause(a, clock, kGiveUpWait);
        a.stop->store(true);
        return;
    }
    // Backdated, so the first frame_due call is given about 1000 ms since the last shot instead of
    // zero.
    auto last = clock.now() - milliseconds(1000);
    bool first = true;
    while (!stopping(a)) {
        if (!frame_due(hub, ms_since(clock, last))) {
            clock.sleep_for(kFrameStep);
            continue;
        }
        // Taken before the request: the fetch time counts towards the next interval, and the
        // status text below can report it.
        last = clock.now();
        Result<ObsPicture> shot = obs_source_screenshot_full(*c, a.source);
        if (stopping(a)) return;
        if (!shot) {
            set_capture_status(hub, "OBS source " + quoted(a.source) + ": " + shot.error());
            pause(a, clock, kGiveUpWait);
            a.stop->store(true);
            return;
        }
        if (first) {
            first = false;
            set_capture_status(hub, "Capturing OBS source " + quoted(a.source) + " (" + std::to_string(shot->width) +
                                        "×" + std::to_string(shot->height) + ", " +
                                        std::to_string(ms_since(clock, last)) + " ms per frame)");
        }
        publish_frame(hub, frame_pixels_in_place(std::move(shot->rgba), shot->width, shot->height, RowForm::rgba));
    }
}

void run_obs_source_preview(const ObsSourceArgs& a, const ObsSourceTiming& timing) {
    Clock& clock = *timing.clock;
    FrameHub& hub = *a.hub;
    std::optional<ObsConnection> c;
    auto last = clock.now() - milliseconds(1000);
    while (!stopping(a)) {
        // previews_wanted covers both demand rules and the pause.
        if (!previews_wanted(hub, timing.page_ms())) {
            clock.sleep_for(kPreviewStep);
            continue;
        }
        // A hub interval of 5 ms is raised to 16, while one of 100 ms stays 100.
        const int64_t interval = std::max<int64_t>(static_cast<int64_t>(hub.preview_interval_ms.load()), kPreviewFloorMs);
        if (ms_since(clock, last) < interval) {
            clock.sleep_for(kPreviewStep);
            continue;
        }
        // Set before connecting, so a failed attempt uses up the interval as well. At 100 ms the
        // next try follows the 1000 ms pause; at 3000 ms it waits for the interval.
        last = clock.now();
        if (!c) {
            Result<ObsConnection> made = connect_obs(a.port, a.password);
            if (!made) {
                pause(a, clock, kReconnectWait);
                continue;
            }
            c.emplace(std::move(*made));
        }
        Result<std::string> jpeg = obs_source_screenshot(*c, a.source);
        if (stopping(a)) return;
        if (jpeg) publish_jpeg_frame(hub, std::move(*jpeg));
        else c.reset();  // the next due shot connects anew
    }
}

// Both thread functions get their own copy of args, but the copies share one flag through its
// shared_ptr.
ObsSourceWorker::ObsSourceWorker(ObsSourceArgs args, ObsSourceTiming timing) : stop_(args.stop) {
    try {
        frames_ = std::make_unique<WorkerThread>("obs-frames", [args, timing](WorkerControl&) {
            run_obs_source_frames(args, timing);
        });
        preview_ = std::make_unique<WorkerThread>("obs-preview", [args, timing](WorkerControl&) {
            run_obs_source_preview(args, timing);
        });
    } catch (const std::system_error&) {
        // Without both threads there is no pair: the one that started ends at once.
        stop_->store(true);
    }
}

// Raised before the members are destroyed, so both loops have been told to end when their thread
// objects go.
ObsSourceWorker::~ObsSourceWorker() { stop_->store(true); }

bool ObsSourceWorker::alive() const { return frames_ && frames_->alive(); }

void ObsSourceWorker::request_stop() { stop_->store(true); }

bool ObsSourceWorker::join_for(milliseconds limit) {
    // One deadline covers both joins: if the frame thread takes 4000 of 6000 ms, the preview
    // thread gets the other 2000.
    const auto until = std::chrono::steady_clock::now() + limit;
    auto left = [&] {
        return std::max(milliseconds(0),
                        std::chrono::duration_cast<milliseconds>(until - std::chrono::steady_clock::now()));
    };
    bool ended = !frames_ || frames_->join_for(left());
    // The join stands left of `&& ended`, so the preview thread is still joined when the frame
    // thread missed the limit.
    ended = (!preview_ || preview_->join_for(left())) && ended;
    return ended;
}

std::unique_ptr<SourceWorker> start_obs_source_capture(const std::string& source, uint16_t port,
                                                       const std::string& password, std::shared_ptr<FrameHub> hub) {
    auto worker = std::make_unique<ObsSourceWorker>(ObsSourceArgs{source, port, password, std::move(hub)});
    if (!worker->started()) return nullptr;
    return worker;
}

bool stop_obs_source_capture(SourceWorker& worker, milliseconds limit) { return stop_source_worker(worker, limit); }

}  // namespace quorin
