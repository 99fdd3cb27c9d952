#pragma once
// Monitor and window capture into the FrameHub. The native capture reads a
// monitor or a window's own contents (also while covered); when it can't start,
// a compatibility grabber copies what the screen shows at a fixed tick (for a
// window only while it is in front, covering windows included). The compatibility
// parts keep their historic "gdi" names: hub flag, thread name, status wording.
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/capture/display.h"
#include "app/capture/source_worker.h"
#include "core/base/clock.h"
#include "core/base/result.h"
#include "core/frames/frame_hub.h"

namespace quorin {

// The title of the remote-play client's stream window (its profile "velkor").
inline constexpr std::string_view kRemotePlayWindowTitle = "chiaki-ng:velkor";

enum class CaptureKind { native, gdi };

struct CaptureContext {
    std::shared_ptr<Display> display;
    Clock* clock = &system_clock();
    // Longest wait for a native session to report that it started or failed.
    std::chrono::milliseconds start_limit{5000};
};

// Longest wait for a capture worker's thread to end when it is stopped.
inline constexpr std::chrono::milliseconds kCaptureStopLimit{3000};

class CaptureWorker final : public SourceWorker {
public:
    CaptureWorker(CaptureKind kind, std::unique_ptr<WorkerThread> thread, std::shared_ptr<FrameHub> hub);
    CaptureKind kind() const { return kind_; }
    bool alive() const override { return thread_ && thread_->alive(); }
    void request_stop() override;
    bool join_for(std::chrono::milliseconds limit) override;

private:
    CaptureKind kind_;
    std::unique_ptr<WorkerThread> thread_;
    std::shared_ptr<FrameHub> hub_;
};

struct StartedCapture {
    std::unique_ptr<SourceWorker> worker;
    CaptureKind kind = CaptureKind::native;
    WindowHandle window = 0;  // the window actually captured (window captures)
};

Result<StartedCapture> start_screen_capture(const CaptureContext& ctx, const std::string& device_name,
                                            std::shared_ptr<FrameHub> hub);
Result<StartedCapture> start_window_capture(const CaptureContext& ctx, const std::string& title,
                                            std::shared_ptr<FrameHub> hub);
// Stops and joins, waiting at most `limit`; failures while stopping are ignored.
void stop_capture_worker(SourceWorker& worker, std::chrono::milliseconds limit = kCaptureStopLimit);

// The per-session state of the native frame handler.
struct CaptureHandler {
    std::shared_ptr<FrameHub> hub;
    Clock* clock = nullptr;
    int64_t last_frame_ms = 0;  // on `clock`
    int64_t last_preview_ms = 0;
    // The crop the last frame was published under, and whether a read since
    // then (a preview's too) saw something drawn: until it did, a due frame
    // would only repeat the last one.
    std::optional<Crop> published_crop;
    bool drawn_since_frame = true;
    // The same for preview pictures: a preview slot that shows this read already
    // gets no copy of it.
    std::optional<Crop> preview_crop;
    bool drawn_since_preview = true;
    bool last_read_unchanged = false;  // the last read saw nothing drawn
};
// Both instants one second back, so the first picture is due at once.
CaptureHandler new_capture_handler(std::shared_ptr<FrameHub> hub, Clock& clock);
// Reads the source only when a frame or a preview is due; nothing is published once
// `halted` is set. An error ends the session.
Status on_captured_frame(CaptureHandler& handler, NativeSource& source, const std::atomic<bool>& halted);
// How long a session may sleep before its next frame or preview is due: at
// least 1 ms, at most 50 ms.
std::chrono::milliseconds next_read_in(const CaptureHandler& handler);
// The last read saw nothing drawn and no picture it saw waits to be published,
// so the session may sleep until the source reports something.
bool quiet_until_report(const CaptureHandler& handler);

// A compatibility grabber's job; the body runs until `stop` is set or its target is gone.
struct GdiGrabberJob {
    Display& display;
    Clock& clock;
    std::shared_ptr<FrameHub> hub;
    const std::atomic<bool>& stop;
    std::string device_name;  // screen grabber
    WindowHandle window = 0;  // window grabber
};
void run_gdi_screen_grabber(const GdiGrabberJob& job);
void run_gdi_window_grabber(const GdiGrabberJob& job);

// The screen's pixels in the rectangle (RGBA); none for an empty rectangle or a failed read.
std::optional<std::vector<uint8_t>> grab_screen_rect_gdi(Display& display, int x, int y, int w, int h);

// One frame of "screen:<device name>" or a window title, on a private hub; the
// worker is stopped before returning.
Result<std::shared_ptr<const Frame>> grab_one_frame(const CaptureContext& ctx, const std::string& source);

}  // namespace quorin
