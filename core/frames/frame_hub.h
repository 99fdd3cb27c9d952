#pragma once
// The newest picture of the chosen source, shared by every producer (screen,
// window, card and OBS captures) and every consumer (engine, previews, OBS page,
// overlays, frame saver, virtual camera). No queue: a picture nobody took before
// the next one arrived is dropped; consumers read the newest, and may sleep until
// the next frame or preview picture (frame_wait.h).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/base/guarded.h"
#include "core/base/image.h"
#include "core/config/config.h"  // Crop
#include "core/frames/row_prints.h"

namespace quorin {

struct LiveState;  // the engine's live state; the hub only carries the handle

// An X11 window id; 0 means none.
using WindowHandle = uint64_t;

// RGBA8, rows packed. pixels may be longer than width*height*4; only that much counts.
// A published frame's pixels never change.
struct Frame {
    std::vector<uint8_t> pixels;
    uint64_t seq = 0;
    uint32_t width = 0, height = 0;
    // The prints of its rows, made with the pixels (captures); null: none (tests,
    // pictures made by hand), and a frame's memos then compare its pixels.
    std::shared_ptr<const RowPrints> prints;
};

// A new frame's packed RGBA pixels and the prints of their rows, if made with them.
struct FramePixels {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    std::shared_ptr<const RowPrints> prints;
};

// The frame of those pixels under a number.
Frame frame_of(FramePixels pixels, uint64_t seq);

// The frame's pixels when they hold the whole picture; else an empty view.
RgbaView frame_view(const Frame& f);

struct PreviewPicture {
    std::vector<uint8_t> pixels;  // RGBA, rows packed
    uint32_t width = 0, height = 0;
};

struct JpegFrame {
    std::string data;  // one complete JPEG file
};

struct YuvColor {
    bool bt709 = false;       // else BT.601
    bool full_range = false;  // else 16-235 / 16-240
    bool operator==(const YuvColor&) const = default;
};

struct Yuy2Frame {
    std::vector<uint8_t> data;  // Y0 U Y1 V per pixel pair, rows packed
    uint32_t width = 0, height = 0;
    bool bt709 = false, full_range = false;
    YuvColor color() const { return {bt709, full_range}; }
};

struct TargetMonitor {
    bool valid = false;
    int32_t x = 0, y = 0, w = 0, h = 0;
    bool operator==(const TargetMonitor&) const = default;
};

// A picture with the number it was published under.
template <class T>
struct Numbered {
    uint64_t seq = 0;
    std::shared_ptr<const T> picture;
};

// Replaces a slot's value under its lock; the old value is released after the lock
// (it may be the last holder of a picture).
template <class T>
void set_slot(Guarded<T>& slot, std::type_identity_t<T> value) {
    T old;
    slot.with([&](T& current) { old = std::exchange(current, std::move(value)); });
}

struct FrameHub {
    explicit FrameHub(std::shared_ptr<LiveState> live_state) : live(std::move(live_state)) {}
    FrameHub(const FrameHub&) = delete;
    FrameHub& operator=(const FrameHub&) = delete;

    const std::shared_ptr<LiveState> live;

    Guarded<std::shared_ptr<const Frame>> frame;
    std::atomic<WindowHandle> capture_window{0};
    Guarded<std::optional<Crop>> source_crop;
    std::atomic<WindowHandle> target_window{0};
    Guarded<std::optional<Crop>> area_crop;
    Guarded<TargetMonitor> target_monitor;  // taken before area_crop, never the other way
    Guarded<std::string> virtual_camera_status;
    Guarded<std::string> card_sound_status;
    std::atomic<uint64_t> frame_counter{0};
    Guarded<std::string> capture_status;
    Guarded<std::shared_ptr<const PreviewPicture>> preview;
    Guarded<Numbered<JpegFrame>> jpeg;
    Guarded<Numbered<Yuy2Frame>> yuy2;
    std::atomic<uint64_t> page_frame_counter{0};  // shared by the jpeg and yuy2 slots
    std::atomic<uint64_t> mjpeg_clients{0};
    std::atomic<uint64_t> last_preview_request_ms{0};  // process clock; 0 = never
    std::atomic<uint64_t> frame_interval_ms{0};
    std::atomic<uint64_t> preview_interval_ms{0};
    std::atomic<bool> screen_source{false};
    // The compatibility (plain screen read) grabber is running.
    std::atomic<bool> gdi_capture_running{false};
    std::atomic<bool> previews_paused{false};
    // Moves with every published preview picture and when pages start asking for
    // previews, as frame_counter with every frame.
    std::atomic<uint64_t> preview_counter{0};
    // Notified after any of the three counters moved; the mutex guards nothing but the wait.
    mutable std::mutex arrival_mutex;
    mutable std::condition_variable arrival;
};

// Size check, source crop (which prints the rows it cuts when the pixels came
// with prints), next frame number, then into the frame slot.
void publish_frame(FrameHub& hub, FramePixels pixels);
// The same for pixels without prints.
void publish_frame(FrameHub& hub, uint32_t width, uint32_t height, std::vector<uint8_t> pixels);
// The newest frame; no copy, no waiting.
std::shared_ptr<const Frame> latest_frame(const FrameHub& hub);
void publish_preview_picture(FrameHub& hub, PreviewPicture picture);
// Answers the number the picture was published under.
uint64_t publish_jpeg_frame(FrameHub& hub, std::string jpeg);
void publish_yuy2_frame(FrameHub& hub, Yuy2Frame frame);
void set_capture_status(FrameHub& hub, std::string text);

// Milliseconds since a process-wide monotonic instant fixed at the first call.
uint64_t process_clock_ms();

// A page's preview request at now_process_ms; when none was asking before, preview
// waiters are woken (the preview worker may have to make a picture).
void note_preview_request(FrameHub& hub, uint64_t now_process_ms);
// An MJPEG stream opens or closes; the first one wakes preview waiters as a page's first request does.
void note_stream_opened(FrameHub& hub, uint64_t now_process_ms);
void note_stream_closed(FrameHub& hub);
// A page asked for previews in the last 2 s (a request time ahead counts as now) or an MJPEG stream is open.
bool previews_asked(const FrameHub& hub, uint64_t now_process_ms);
// The same, and previews aren't paused.
bool previews_wanted(const FrameHub& hub, uint64_t now_process_ms);
bool previews_wanted(const FrameHub& hub);

// Pacing shared by every producer; elapsed_ms since its own last publication of that kind.
bool frame_due(const FrameHub& hub, int64_t elapsed_ms);
bool preview_due(const FrameHub& hub, int64_t elapsed_ms, bool wanted);
// Milliseconds until frame_due (preview_due) turns true: 0 when due now; a clock
// that went back counts as a whole interval; none for a preview not wanted.
int64_t frame_due_in(const FrameHub& hub, int64_t elapsed_ms);
std::optional<int64_t> preview_due_in(const FrameHub& hub, int64_t elapsed_ms, bool wanted);

// The widest preview picture: 1920, or 3840 with 4K pictures on. Set by the supervisor.
uint32_t largest_width();
void set_largest_width(uint32_t width);

}  // namespace quorin
