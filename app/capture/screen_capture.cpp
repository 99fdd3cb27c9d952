/*
 * Captures a monitor or a window into a FrameHub, continuously or for a single frame. A start
 * tries native sessions first, each on its own thread that opens the source and feeds its pictures
 * to the frame handler; when they fail, a grabber thread copies the target's rectangle off the
 * screen instead. Both ways ask the hub when a frame or a preview is due and publish into it. A
 * session's handler belongs to its thread alone, while the hub, the stop flag and the start report
 * are shared between threads. The caller gets a worker through which the thread is stopped and
 * joined.
 */
#include "app/capture/screen_capture.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>

#include "app/capture/source_lists.h"
#include "core/base/diag.h"
#include "core/frames/conversions.h"
#include "core/perf/marks.h"

namespace quorin {
namespace {

using std::chrono::milliseconds;

// The grabber loops sleep this long before each look, so they grab at most about 30 times a second
// (1000 / 33), and a stop is noticed only after the current sleep.
constexpr milliseconds kGdiTick{33};
// A native session sleeps until its next frame or preview is due, but at most
// this long, so previews asked for meanwhile start soon.
constexpr milliseconds kSessionWaitLimit{50};
// A window that drew nothing is waited on longer: only a stop or its next report
// can change what it gives, and the limit bounds the stop.
constexpr milliseconds kQuietWindowWaitLimit{200};
constexpr const char* kGdiThreadName = "quorin-app-gdi-capture";

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Replaces each "{}" in turn.
std::string format_text(std::string_view pattern, std::initializer_list<std::string_view> values) {
    std::string out;
    auto it = values.begin();
    for (size_t i = 0; i < pattern.size(); ++i) {
        // A "{}" left over once the values run out is copied as it stands. Inserted text is not
        // scanned again, so a window title that itself contains "{}" can't use up the next value.
        if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && it != values.end()) {
            out += *it++;
            // Steps onto the closing brace; the loop's own increment then passes it.
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// The one placeholder takes the window title.
constexpr std::string_view kElevatedText =
    "ویندوز اجازه نمیدهد ولکور «{}» را بخواند: آن برنامه با دسترسی مدیر (Run as administrator) باز شده. "
    "ولکور را هم با کلیک راست › Run as administrator باز کنید، یا آن برنامه را معمولی باز کنید.";
// Placeholders are filled by position: the window title first, then the display's error text. A
// reworded text has to keep that order.
constexpr std::string_view kNoCaptureItemText =
    "ویندوز نمیتواند تصویر «{}» را بگیرد ({}). اگر کوچک (Minimize) شده، بازش کنید؛ "
    "اگر با دسترسی مدیر باز شده، ولکور را هم با Run as administrator باز کنید.";

void print_line(const std::string& line) {
    std::string s = line + "\n";
    // The line and its newline go out in one unbuffered call. The result is dropped, because a
    // message that can't be written must not disturb the capture.
    ssize_t n = ::write(STDERR_FILENO, s.data(), s.size());
    (void)n;
}

int64_t now_ms(Clock& clock) { return clock.now_ms(); }

void publish_preview_of(FrameHub& hub, const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h) {
    // Grabbed pixels are packed, so the pitch is exactly w * 4; the last argument says they are
    // RGBA, not BGRA.
    publish_preview_picture(hub, downscale_to_max_width(rgba, w, h, static_cast<size_t>(w) * 4, false));
}

// A native session: its thread opens the source, reports the start, then hands
// every due picture to the frame handler until it is stopped or fails.
Result<std::unique_ptr<WorkerThread>> start_native_session(const CaptureContext& ctx, const CaptureTarget& target,
                                                           bool border_off, const std::shared_ptr<FrameHub>& hub) {
    struct StartReport {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::string error;  // empty: started
    };
    // Shared, because after a timeout the starter returns while the thread may still be opening
    // its source; the late report must still find a live mutex and condition variable.
    auto report = std::make_shared<StartReport>();
    auto finish_start = [report](std::string error) {
        {
            std::lock_guard lock(report->m);
            report->done = true;
            report->error = std::move(error);
        }
        // Notified after the lock is released, so the woken starter doesn't run straight into a
        // held mutex.
        report->cv.notify_all();
    };

    std::unique_ptr<WorkerThread> thread;
    try {
        // The thread may outlive this call, so the lambda holds its own copies and shares
        // ownership of the display and the hub. The clock is captured as a bare pointer and has to
        // outlive the thread.
        thread = std::make_unique<WorkerThread>(
            "quorin-app-capture",
            [display = ctx.display, clock = ctx.clock, target, border_off, hub, finish_start](WorkerControl& control) {
                // Opened on this thread because open_native makes the capture for the thread that
                // calls it. A thrown std::exception becomes an ordinary error, so the starter
                // hears of it at once and doesn't wait out its limit.
                Result<std::unique_ptr<NativeSource>> source = [&]() -> Result<std::unique_ptr<NativeSource>> {
                    try {
                        return display->open_native(target, border_off);
                    } catch (const std::exception& e) {
                        return make_error(e.what());
                    }
                }();
                if (!source.ok()) {
                    // An empty text means "started" to the waiting side, so a failure without a
                    // text is given one.
                    finish_start(source.error().empty() ? "the capture could not start" : source.error());
                    return;
                }
                finish_start("");
                CaptureHandler handler = new_capture_handler(hub, *clock);
                while (!control.stop_requested()) {
                    Status s = on_captured_frame(handler, **source, control.stop_flag());
                    if (!s.ok()) {
                        debug_line("capture", "native session ended: " + s.error());
                        break;
                    }
                    // Reads of a window that drew nothing would give the same picture, so
                    // the session sleeps until it reports something (the limit bounds a stop).
                    if (quiet_until_report(handler) && !(*source)->wait_for_report(kQuietWindowWaitLimit)) continue;
                    // Sleeps 1 to 50 ms until the next picture is due. A quiet source that
                    // reported nothing has already done its waiting and skips this.
                    control.wait_for_stop(next_read_in(handler));
                }
            });
    } catch (const std::system_error& e) {
        return make_error(e.code().message());
    }

    std::unique_lock lock(report->m);
    // The predicate covers a report made before the wait began as well as spurious wake-ups.
    if (!report->cv.wait_for(lock, ctx.start_limit, [&] { return report->done; })) {
        lock.unlock();
        thread->request_stop();  // left to end by itself
        // Whole seconds are shown as seconds: 5000 gives "5 s", while 1500 gives "1500 ms" and 500
        // gives "500 ms".
        const auto ms = ctx.start_limit.count();
        return make_error("the capture did not start within " +
                          (ms >= 1000 && ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms"));
    }
    if (!report->error.empty()) {
        std::string error = report->error;
        lock.unlock();
        // The thread returns right after reporting a failure, so this join normally ends at once,
        // well inside the limit.
        thread->join_for(kCaptureStopLimit);
        return make_error(std::move(error));
    }
    return thread;
}

// Up to len(attempts) native starts; the last failure's text when all fail.
Result<StartedCapture> native_attempts(const CaptureContext& ctx, const CaptureTarget& target,
                                       std::initializer_list<bool> border_off_attempts,
                                       const std::shared_ptr<FrameHub>& hub, std::string& last_error) {
    // Attempts run in list order and the first success ends them. Each can use up the whole start
    // limit: with the default of 5 s, two attempts that never report take 10 s.
    for (bool border_off : border_off_attempts) {
        auto session = start_native_session(ctx, target, border_off, hub);
        if (session.ok()) {
            StartedCapture started;
            started.worker = std::make_unique<CaptureWorker>(CaptureKind::native, std::move(*session), hub);
            started.kind = CaptureKind::native;
            started.window = target.window;
            return started;
        }
        // Each failure overwrites the one before. Going through the caller's reference, the text
        // is also at hand for the fallback's messages.
        last_error = "Capture failed: " + session.error();
    }
    return make_error(last_error);
}

// Sets the flag, then starts the grabber thread; the thread's creation error on failure.
Result<StartedCapture> start_gdi_thread(const CaptureContext& ctx, const std::shared_ptr<FrameHub>& hub,
                                        std::string device_name, WindowHandle window) {
    // Set before the thread exists: a grabber whose target is already gone clears the flag as it
    // ends, and a store made after the start could overwrite that and leave it true with nothing
    // running.
    hub->gdi_capture_running.store(true);
    try {
        auto thread = std::make_unique<WorkerThread>(
            kGdiThreadName, [display = ctx.display, clock = ctx.clock, hub, device_name, window](WorkerControl& c) {
                // The job only refers to the display, the clock and the stop flag; the shared
                // pointer captured by the lambda keeps the display alive while the grabber runs.
                GdiGrabberJob job{*display, *clock, hub, c.stop_flag(), device_name, window};
                if (window != 0) run_gdi_window_grabber(job);
                else run_gdi_screen_grabber(job);
            });
        StartedCapture started;
        started.worker = std::make_unique<CaptureWorker>(CaptureKind::gdi, std::move(thread), hub);
        started.kind = CaptureKind::gdi;
        started.window = window;
        return started;
    } catch (const std::system_error& e) {
        // No thread was created that could clear the flag later, so it is taken back here.
        hub->gdi_capture_running.store(false);
        return make_error(e.code().message());
    }
}

// The test grab of a fallback start: published at once, preview first.
bool test_grab(Display& display, FrameHub& hub, const PixelRect& r) {
    auto pixels = grab_screen_rect_gdi(display, r.x, r.y, r.w, r.h);
    if (!pixels) return false;
    publish_preview_of(hub, *pixels, static_cast<uint32_t>(r.w), static_cast<uint32_t>(r.h));
    // Moves the pixels away, so the preview has to be made before this. The published frame gives
    // consumers a picture ahead of the grabber thread's first tick.
    publish_frame(hub, frame_pixels_in_place(std::move(*pixels), static_cast<uint32_t>(r.w), static_cast<uint32_t>(r.h),
                                             RowForm::rgba));
    return true;
}

std::string also_failed(const std::string& explanation, const std::string& fallback_error) {
    return explanation + "; GDI compatibility capture also failed: " + fallback_error;
}

// One grab serves both uses; preview first, from the full-size pixels.
void publish_grab(const GdiGrabberJob& job, const PixelRect& r, bool frame, bool preview, int64_t& last_frame,
                  int64_t& last_preview) {
    auto pixels = grab_screen_rect_gdi(job.display, r.x, r.y, r.w, r.h);
    // A stop may arrive during the grab, and nothing should be published after it. On a failed
    // grab the two times stay as they were, so the next tick tries again.
    if (!pixels || job.stop.load()) return;
    const auto w = static_cast<uint32_t>(r.w), h = static_cast<uint32_t>(r.h);
    if (preview) {
        publish_preview_of(*job.hub, *pixels, w, h);
        // The clock is read again after publishing, so the next interval counts from the end of
        // this work, not from the tick that began it.
        last_preview = now_ms(job.clock);
    }
    if (frame) {
        publish_frame(*job.hub, frame_pixels_in_place(std::move(*pixels), w, h, RowForm::rgba));
        last_frame = now_ms(job.clock);
    }
}

// A grabber that ended by itself clears the flag; a stopped one leaves that to its stopper.
void end_gdi_grabber(const GdiGrabberJob& job) {
    // A stopped grabber can outlast its join. Clearing the flag that late could wipe the one set
    // by a grabber started since on the same hub.
    if (!job.stop.load()) job.hub->gdi_capture_running.store(false);
}

}  // namespace

CaptureWorker::CaptureWorker(CaptureKind kind, std::unique_ptr<WorkerThread> thread, std::shared_ptr<FrameHub> hub)
    : kind_(kind), thread_(std::move(thread)), hub_(std::move(hub)) {}

void CaptureWorker::request_stop() {
    if (thread_) thread_->request_stop();
}

bool CaptureWorker::join_for(milliseconds limit) {
    // A worker without a thread counts as ended.
    bool ended = !thread_ || thread_->join_for(limit);
    // Cleared even when the thread outlasted the limit, since a stopped grabber leaves the flag
    // alone when it ends.
    if (kind_ == CaptureKind::gdi) hub_->gdi_capture_running.store(false);
    return ended;
}

void stop_capture_worker(SourceWorker& worker, milliseconds limit) {
    if (!stop_source_worker(worker, limit))
        debug_line("capture", "a capture thread did not stop within " + std::to_string(limit.count()) +
                                 " ms; it is left to end by itself");
}

CaptureHandler new_capture_handler(std::shared_ptr<FrameHub> hub, Clock& clock) {
    int64_t start = now_ms(clock) - 1000;
    // The defaults count as something drawn for both outputs, so the first picture is published
    // even if its source calls it unchanged.
    CaptureHandler h;
    h.hub = std::move(hub);
    h.clock = &clock;
    h.last_frame_ms = start;
    h.last_preview_ms = start;
    return h;
}

milliseconds next_read_in(const CaptureHandler& handler) {
    const FrameHub& hub = *handler.hub;
    const int64_t now = now_ms(*handler.clock);
    // The nearer of the two due times decides: a frame due in 12 ms and a preview in 5 give 5. An
    // overdue picture still gives 1 ms, which keeps the session from spinning, and 400 is cut to
    // 50.
    int64_t wait = frame_due_in(hub, now - handler.last_frame_ms);
    if (std::optional<int64_t> preview = preview_due_in(hub, now - handler.last_preview_ms, previews_wanted(hub)))
        wait = std::min(wait, *preview);
    return std::clamp(milliseconds(wait), milliseconds(1), kSessionWaitLimit);
}

// Example: a preview's read sees a change and the next read is unchanged. The frame mark is still
// set, so the session stays awake until a due frame has published it. A pending preview counts
// only while previews are wanted.
bool quiet_until_report(const CaptureHandler& handler) {
    // A change a preview's read saw still has to reach the engine at the next
    // frame (and one a frame's read saw the preview), however quiet the source is meanwhile.
    return handler.last_read_unchanged && !handler.drawn_since_frame &&
           !(handler.drawn_since_preview && previews_wanted(*handler.hub));
}

Status on_captured_frame(CaptureHandler& handler, NativeSource& source, const std::atomic<bool>& halted) {
    FrameHub& hub = *handler.hub;
    // Taken once, before the read, so both decisions share one instant and the read's own time
    // counts towards the next interval: a read begun at 1000 that takes 8 ms still sets the last
    // time to 1000.
    const int64_t now = now_ms(*handler.clock);
    const bool frame = frame_due(hub, now - handler.last_frame_ms);
    const bool preview = preview_due(hub, now - handler.last_preview_ms, previews_wanted(hub));
    if (!frame && !preview) return {};

    mark("read");
    Result<std::optional<MappedPixels>> read = source.read();
    if (!read.ok()) return make_error(read.error());
    if (!read->has_value()) {
        // Nothing to show (a minimised window): the next look follows at the
        // pace, not at once, or the session would look every millisecond.
        if (frame) handler.last_frame_ms = now;
        if (preview) handler.last_preview_ms = now;
        return {};
    }
    // The read may have taken a while; a stop that came meanwhile must keep this picture out of
    // the hub.
    if (halted.load()) return {};
    const MappedPixels& px = **read;
    mark(px.unchanged ? "read-same" : "read-drawn");
    handler.last_read_unchanged = px.unchanged;
    // "Unchanged" is relative to the previous read, whichever output that read was for. A drawn
    // read therefore marks both outputs, an unchanged one clears neither, and each output clears
    // only its own mark when it publishes.
    if (!px.unchanged) handler.drawn_since_frame = handler.drawn_since_preview = true;
    // Turns away an empty picture or a pitch shorter than a row; a height of 0 would wrap around
    // in the size computed below.
    if (px.width == 0 || px.height == 0 || px.row_pitch < static_cast<size_t>(px.width) * 4) return {};
    const bool bgra = px.order == PixelOrder::bgra;
    const size_t row_bytes = static_cast<size_t>(px.width) * 4;
    // The last row counts without its padding, which may not be mapped: 100 x 3 pixels at a pitch
    // of 512 span 2 * 512 + 400 = 1424 bytes, not 1536.
    std::span<const uint8_t> mapped(px.data, (static_cast<size_t>(px.height) - 1) * px.row_pitch + row_bytes);

    const std::optional<Crop> crop = hub.source_crop.copy();
    // The frame first: the engine waits on it, and the preview's downscale
    // would otherwise delay every new picture by its own time.
    if (frame) {
        // Advanced even when the picture turns out to be a repeat and is skipped, so a still
        // source keeps the normal pace.
        handler.last_frame_ms = now;
        // The frame the hub holds shows this already: its consumers have nothing new to do.
        if (handler.drawn_since_frame || handler.published_crop != crop || !latest_frame(hub)) {
            // Reached on new drawing, a changed crop or a hub without a frame, so a still picture
            // is published again when only the crop moves.
            handler.drawn_since_frame = false;
            handler.published_crop = crop;
            publish_frame(hub, frame_pixels_from_rows(px.data, px.row_pitch, px.width, px.height,
                                                      bgra ? RowForm::bgrx : RowForm::rgba));
            mark("frame", hub.frame_counter.load());
        }
    }
    if (preview) {
        handler.last_preview_ms = now;
        if (handler.drawn_since_preview || handler.preview_crop != crop || !hub.preview.copy()) {
            handler.drawn_since_preview = false;
            handler.preview_crop = crop;
            // Made from the mapped rows with their own pitch and byte order, not from the
            // published frame, so a preview works in a pass where no frame is due.
            publish_preview_picture(hub, downscale_to_max_width(mapped, px.width, px.height, px.row_pitch, bgra));
            mark("preview", hub.preview_counter.load());
        }
    }
    return {};
}

std::optional<std::vector<uint8_t>> grab_screen_rect_gdi(Display& display, int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return std::nullopt;
    auto pixels = display.grab_screen_rect(x, y, w, h);
    // Callers treat the buffer as packed rows, so any other size is refused: 1920 x 1080 must be
    // 8294400 bytes. The cast comes first so that the product isn't computed in int.
    if (!pixels || pixels->size() != static_cast<size_t>(w) * h * 4) return std::nullopt;
    return pixels;
}

void run_gdi_screen_grabber(const GdiGrabberJob& job) {
    // The test grab has just published a picture, so both intervals count from now, not from a
    // second back as in a native session.
    int64_t last_frame = now_ms(job.clock), last_preview = last_frame;
    while (!job.stop.load()) {
        job.clock.sleep_for(kGdiTick);
        // Looked up by name at every tick, so a monitor that was moved or changed its mode is
        // grabbed at its current rectangle.
        std::optional<MonitorDetails> monitor = find_monitor_by_name(job.display, job.device_name);
        if (!monitor) break;  // unplugged
        const int64_t now = now_ms(job.clock);
        const bool frame = frame_due(*job.hub, now - last_frame);
        const bool preview = preview_due(*job.hub, now - last_preview, previews_wanted(*job.hub));
        if (!frame && !preview) continue;
        publish_grab(job, monitor->rect, frame, preview, last_frame, last_preview);
    }
    // Both ways out of the loop come through here, and the stop flag tells them apart.
    end_gdi_grabber(job);
}

void run_gdi_window_grabber(const GdiGrabberJob& job) {
    int64_t last_frame = now_ms(job.clock), last_preview = last_frame;
    while (!job.stop.load()) {
        job.clock.sleep_for(kGdiTick);
        // Only a window that is gone ends the grabber; one that is merely behind others or
        // unreadable is skipped until a later tick.
        if (!job.display.window_exists(job.window)) break;
        const int64_t now = now_ms(job.clock);
        const bool frame = frame_due(*job.hub, now - last_frame);
        const bool preview = preview_due(*job.hub, now - last_preview, previews_wanted(*job.hub));
        if (!frame && !preview) continue;
        // The screen shows the window only while it is in front.
        if (job.window == 0 || job.display.foreground_window() != job.window) continue;
        // Read afresh for each grab to follow a moved or resized window. Skipped ticks leave the
        // last times alone, so a due picture is tried again at the next tick.
        std::optional<PixelRect> rect = client_rect_on_screen(job.display, job.window);
        if (!rect) continue;
        publish_grab(job, *rect, frame, preview, last_frame, last_preview);
    }
    end_gdi_grabber(job);
}

Result<StartedCapture> start_screen_capture(const CaptureContext& ctx, const std::string& device_name,
                                            std::shared_ptr<FrameHub> hub) {
    Display& display = *ctx.display;
    if (!find_monitor_by_name(display, device_name))
        return make_error("Screen " + quoted(device_name) + " not found (unplugged?). Pick another source.");

    std::string last_error;
    // The first attempt asks for no capture border, the second accepts one.
    auto native = native_attempts(ctx, CaptureTarget{device_name, 0}, {true, false}, hub, last_error);
    if (native.ok()) return native;
    print_line("Quorin App: native screen capture failed for " + device_name + ": " + last_error + "; trying GDI");

    // Looked up again because the native attempts can take seconds, in which the monitor may have
    // been unplugged or moved.
    std::optional<MonitorDetails> monitor = find_monitor_by_name(display, device_name);
    if (!monitor) return make_error(also_failed(last_error, "GDI fallback: the target is gone"));
    if (!test_grab(display, *hub, monitor->rect))
        return make_error(also_failed(last_error, "GDI fallback: could not read pixels from the screen"));
    auto started = start_gdi_thread(ctx, hub, device_name, 0);
    if (!started.ok()) return make_error(also_failed(last_error, started.error()));
    return started;
}

Result<StartedCapture> start_window_capture(const CaptureContext& ctx, const std::string& title,
                                            std::shared_ptr<FrameHub> hub) {
    Display& display = *ctx.display;
    std::optional<WindowHandle> found = find_window_by_title(display, title);
    if (!found) return make_error("Window " + quoted(title) + " not found. Open it, or pick another window.");
    // Settled once: the native attempts and the fallback all keep to this handle, even if the
    // window's title changes meanwhile.
    const WindowHandle window = *found;
    // The remote-play client's stream window gets the border-less attempt only.
    const bool remote_play = title.find(kRemotePlayWindowTitle) != std::string::npos;

    std::string last_error;
    auto native = remote_play ? native_attempts(ctx, CaptureTarget{"", window}, {true}, hub, last_error)
                              : native_attempts(ctx, CaptureTarget{"", window}, {true, false}, hub, last_error);
    if (native.ok()) return native;
    print_line("Quorin App: native window capture failed for " + title + ": " + last_error + "; trying GDI");

    std::string fallback_error;
    if (!display.window_exists(window)) {
        fallback_error = "GDI fallback: the target is gone";
    } else {
        // A window that isn't in front is no failure: rect stays empty, the test grab is skipped
        // and the grabber starts anyway to wait for it. Only a rectangle that was found but can't
        // be read rules the grabber out.
        std::optional<PixelRect> rect;
        if (display.foreground_window() == window) rect = client_rect_on_screen(display, window);
        if (rect && !test_grab(display, *hub, *rect)) {
            fallback_error = "GDI fallback: could not read pixels from the screen";
        } else {
            auto started = start_gdi_thread(ctx, hub, "", window);
            if (started.ok()) return started;
            fallback_error = started.error();
        }
    }

    // Reached only when native capture and fallback have both failed. The native error stands
    // unless a more telling cause turns up below.
    std::string explanation = last_error;
    const uint32_t pid = display.window_pid(window);
    // Elevation explains the failure only when the target has it and this process doesn't. A pid
    // of 0 names no process, so there is nothing to ask about.
    if (pid != 0 && display.is_process_elevated(pid) && !display.is_process_elevated(display.own_pid())) {
        explanation = format_text(kElevatedText, {title});
    } else if (Status item = display.check_window_capture(window); !item.ok()) {
        explanation = format_text(kNoCaptureItemText, {title, item.error()});
    }
    return make_error(also_failed(explanation, fallback_error));
}

Result<std::shared_ptr<const Frame>> grab_one_frame(const CaptureContext& ctx, const std::string& source) {
    // Nothing on the one-shot path reads the live state, so the private hub carries none.
    auto hub = std::make_shared<FrameHub>(nullptr);
    // The prefix is 7 characters long, so "screen:HDMI-1" gives the device name "HDMI-1". Any
    // other text is taken as a window title.
    const bool screen = source.size() >= 7 && source.starts_with("screen:");
    Result<StartedCapture> started =
        screen ? start_screen_capture(ctx, source.substr(7), hub) : start_window_capture(ctx, source, hub);
    if (!started.ok()) return make_error(started.error());

    Clock& clock = *ctx.clock;
    const auto start = clock.now();
    // Only a starting value: both ways out of the loop replace it.
    Result<std::shared_ptr<const Frame>> result = make_error("");
    for (;;) {
        // Looked for before the time check, so a frame that a test grab already published is taken
        // without any sleep, and one arriving at the last moment still counts.
        if (auto frame = latest_frame(*hub)) {
            result = frame;
            break;
        }
        // Counted from after the start, so the time spent on native attempts doesn't eat into the
        // 5 s.
        if (clock.now() - start > std::chrono::seconds(5)) {
            result = make_error(screen ? "no picture from the screen within 5 s"
                                       : "no frame within 5 s (is the window minimised?)");
            break;
        }
        clock.sleep_for(milliseconds(50));
    }
    // Both outcomes pass through here. The result shares ownership of its frame, which therefore
    // outlives the worker and the private hub.
    stop_capture_worker(*started->worker);
    return result;
}

}  // namespace quorin
