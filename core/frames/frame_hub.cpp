/*
 * Passes pictures from the capture sources to their readers through the slots of a shared
 * FrameHub, and tells the sources when the next one is due. Publishing a frame or preview checks
 * its size, applies the source crop, fills the slot, moves a counter and wakes the waiters; JPEG
 * and YUY2 pictures go in unchecked and uncropped. Preview requests and open streams are recorded
 * in the hub as well, and previews_wanted and the due functions read them together with the
 * intervals. The width limit is kept per process, outside the hub.
 */
#include "core/frames/frame_hub.h"

#include <algorithm>
#include <chrono>

#include "core/frames/conversions.h"

namespace quorin {

RgbaView frame_view(const Frame& f) {
    const size_t need = static_cast<size_t>(f.width) * f.height * 4;
    if (f.width == 0 || f.height == 0 || f.pixels.size() < need) return {};
    return RgbaView(f.pixels.data(), f.width, f.height);
}

namespace {

std::atomic<uint32_t> g_largest_width{1920};

bool holds_picture(uint32_t width, uint32_t height, size_t bytes) {
    // Zero sizes are ruled out before the division, which is used because a product of the sizes
    // could overflow.
    return width != 0 && height != 0 && bytes / 4 / width >= height;
}

// Applies the hub's source crop; false when the picture is to be dropped.
bool apply_source_crop(const FrameHub& hub, FramePixels& p) {
    std::optional<Crop> crop = hub.source_crop.copy();
    if (!crop) return true;
    // Prints describe the uncropped rows, so a picture that had them gets new ones for the cut.
    auto cut = crop_frame_pixels(p.pixels, p.width, p.height, *crop, p.prints != nullptr);
    if (!cut) return false;
    p = std::move(*cut);
    return true;
}

// Taking the lock between the counter's move and the notification means a waiter
// that saw the old count is already waiting, so it hears this one.
void notify_arrival(FrameHub& hub) {
    { std::lock_guard lock(hub.arrival_mutex); }
    hub.arrival.notify_all();
}

// The floor of 30 ms keeps a stored 0 from making every moment due.
uint64_t frame_interval(const FrameHub& hub) { return std::max<uint64_t>(hub.frame_interval_ms.load(), 30); }
// Three quarters of the interval, itself at least 16 ms: 40 gives 30, and 0 gives 12.
uint64_t preview_step(const FrameHub& hub) { return 3 * std::max<uint64_t>(hub.preview_interval_ms.load(), 16) / 4; }

// Time left until the step is full: 12 ms into a step of 30 leaves 18. A negative elapsed time
// waits a whole step, matching frame_due and preview_due, which answer false for it.
int64_t due_in(uint64_t interval, int64_t elapsed_ms) {
    const auto step = static_cast<int64_t>(interval);
    if (elapsed_ms < 0) return step;
    return elapsed_ms >= step ? 0 : step - elapsed_ms;
}

}  // namespace

Frame frame_of(FramePixels pixels, uint64_t seq) {
    return Frame{std::move(pixels.pixels), seq, pixels.width, pixels.height, std::move(pixels.prints)};
}

void publish_frame(FrameHub& hub, FramePixels pixels) {
    if (!holds_picture(pixels.width, pixels.height, pixels.pixels.size())) return;
    if (!apply_source_crop(hub, pixels)) return;
    // Numbered after the checks and the crop, so a dropped picture uses up no number.
    const uint64_t seq = hub.frame_counter.fetch_add(1) + 1;
    set_slot(hub.frame, std::make_shared<Frame>(frame_of(std::move(pixels), seq)));
    notify_arrival(hub);
}

void publish_frame(FrameHub& hub, uint32_t width, uint32_t height, std::vector<uint8_t> pixels) {
    publish_frame(hub, FramePixels{width, height, std::move(pixels), nullptr});
}

std::shared_ptr<const Frame> latest_frame(const FrameHub& hub) { return hub.frame.copy(); }

void publish_preview_picture(FrameHub& hub, PreviewPicture picture) {
    // A zero-size picture would reach the preview encoders; it is dropped like an empty frame.
    if (!holds_picture(picture.width, picture.height, picture.pixels.size())) return;
    FramePixels cut{picture.width, picture.height, std::move(picture.pixels), nullptr};
    if (!apply_source_crop(hub, cut)) return;
    picture = PreviewPicture{std::move(cut.pixels), cut.width, cut.height};
    set_slot(hub.preview, std::make_shared<PreviewPicture>(std::move(picture)));
    // Moved after the slot is filled, so whoever sees the new count finds this picture or a later
    // one.
    hub.preview_counter.fetch_add(1);
    notify_arrival(hub);
}

uint64_t publish_jpeg_frame(FrameHub& hub, std::string jpeg) {
    // Shared with publish_yuy2_frame, so a number is not used twice across the two kinds.
    uint64_t seq = hub.page_frame_counter.fetch_add(1) + 1;
    auto picture = std::make_shared<JpegFrame>(JpegFrame{std::move(jpeg)});
    set_slot(hub.jpeg, Numbered<JpegFrame>{seq, std::move(picture)});
    notify_arrival(hub);
    return seq;
}

void publish_yuy2_frame(FrameHub& hub, Yuy2Frame frame) {
    uint64_t seq = hub.page_frame_counter.fetch_add(1) + 1;
    set_slot(hub.yuy2, Numbered<Yuy2Frame>{seq, std::make_shared<Yuy2Frame>(std::move(frame))});
    notify_arrival(hub);
}

void set_capture_status(FrameHub& hub, std::string text) { set_slot(hub.capture_status, std::move(text)); }

uint64_t process_clock_ms() {
    // Set by the first call, so readings count from then and not from the start of the process.
    static const auto start = std::chrono::steady_clock::now();
    auto elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

bool previews_asked(const FrameHub& hub, uint64_t now_process_ms) {
    if (hub.mjpeg_clients.load() != 0) return true;
    uint64_t last = hub.last_preview_request_ms.load();
    if (last == 0) return false;
    // Another thread may have stored a later time than this caller's; that counts as age 0 instead
    // of wrapping to a huge one. A request at 5000 holds up to 6999.
    uint64_t age = now_process_ms > last ? now_process_ms - last : 0;
    return age < 2000;
}

void note_preview_request(FrameHub& hub, uint64_t now_process_ms) {
    // Read before the store below, which would make the answer true every time.
    const bool asked_before = previews_asked(hub, now_process_ms);
    // 0 means "never": a first reading of 0 counts as 1.
    hub.last_preview_request_ms.store(std::max<uint64_t>(now_process_ms, 1));
    if (asked_before) return;
    // No picture has arrived. The count moves so that a waiter watching it wakes when previews are
    // first asked for.
    hub.preview_counter.fetch_add(1);
    notify_arrival(hub);
}

void note_stream_opened(FrameHub& hub, uint64_t now_process_ms) {
    // Read before this stream is counted, or it would see itself.
    const bool asked_before = previews_asked(hub, now_process_ms);
    hub.mjpeg_clients.fetch_add(1);
    if (asked_before) return;
    hub.preview_counter.fetch_add(1);
    notify_arrival(hub);
}

// Call once per opened stream: a count that does not return to 0 keeps previews_asked true.
void note_stream_closed(FrameHub& hub) { hub.mjpeg_clients.fetch_sub(1); }

bool previews_wanted(const FrameHub& hub, uint64_t now_process_ms) {
    return !hub.previews_paused.load() && previews_asked(hub, now_process_ms);
}

bool previews_wanted(const FrameHub& hub) { return previews_wanted(hub, process_clock_ms()); }

bool frame_due(const FrameHub& hub, int64_t elapsed_ms) {
    // The sign is tested first, as the cast would turn -1 into a huge, overdue time.
    return elapsed_ms >= 0 && static_cast<uint64_t>(elapsed_ms) >= frame_interval(hub);
}

bool preview_due(const FrameHub& hub, int64_t elapsed_ms, bool wanted) {
    if (!wanted) return false;
    return elapsed_ms >= 0 && static_cast<uint64_t>(elapsed_ms) >= preview_step(hub);
}

int64_t frame_due_in(const FrameHub& hub, int64_t elapsed_ms) { return due_in(frame_interval(hub), elapsed_ms); }

std::optional<int64_t> preview_due_in(const FrameHub& hub, int64_t elapsed_ms, bool wanted) {
    // No value means there is no preview to wait for, unlike 0, which means due now.
    if (!wanted) return std::nullopt;
    return due_in(preview_step(hub), elapsed_ms);
}

// Relaxed order is enough, because no other data is handed over through this number.
uint32_t largest_width() { return g_largest_width.load(std::memory_order_relaxed); }
void set_largest_width(uint32_t width) { g_largest_width.store(width, std::memory_order_relaxed); }

}  // namespace quorin
