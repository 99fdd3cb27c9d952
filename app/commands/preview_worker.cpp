#include "app/commands/preview_worker.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/commands/payloads.h"
#include "app/events/emitter.h"
#include "core/base/diag.h"
#include "core/frames/conversions.h"
#include "core/frames/frame_wait.h"
#include "core/perf/marks.h"

namespace quorin {

namespace {

using namespace std::chrono_literals;
constexpr auto kPause = 5ms;
constexpr auto kCheckEvery = 500ms;

template <class T>
bool holds(const Guarded<Numbered<T>>& slot) {
    return slot.with([](const Numbered<T>& n) { return n.picture != nullptr; });
}

// Hidden, missing or not answering counts as paused; a minimised window too.
bool main_window_paused(Shell& app) {
    Result<WindowShowState> st = app.window_show_state("main");
    if (!st || !st->exists || !st->visible) return true;
    return st->minimized;
}

bool same_pixels(const PreviewPicture& a, const PreviewPicture& b) {
    return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

}  // namespace

PreviewWorker::PreviewWorker(AppHandle app, ConfigHandle config, HubHandle hub, PreviewSeams seams)
    : app_(std::move(app)), config_(std::move(config)), hub_(std::move(hub)), seams_(std::move(seams)) {
    if (!seams_.process_ms) seams_.process_ms = [] { return process_clock_ms(); };
    if (!seams_.encode) seams_.encode = [](RgbaView v, int q) { return encode_jpeg(v, q); };
    // In the past, so the first pass checks the window and reports at once.
    last_check_ = seams_.clock->now() - 5s;
}

void PreviewWorker::pause() {
    if (!seams_.wait_for_picture) {
        seams_.clock->sleep_for(kPause);
        return;
    }
    // Nothing changes between pictures but the window check, so the wait ends at it.
    const Clock::Duration until_check = kCheckEvery - (seams_.clock->now() - last_check_);
    seams_.wait_for_picture(frames_seen_, previews_seen_,
                            std::clamp<Clock::Duration>(until_check, std::chrono::milliseconds(1), kCheckEvery));
}

void PreviewWorker::pass() {
    pause();
    // Counted before the slots are read: a picture that comes meanwhile ends the next wait.
    frames_seen_ = hub_->frame_counter.load();
    previews_seen_ = hub_->preview_counter.load();
    std::shared_ptr<const PreviewPicture> current = hub_->preview.copy();

    if (!current && previews_asked(*hub_, seams_.process_ms())) {
        // A source that serves the page server by itself needs no picture from here.
        if (!holds(hub_->jpeg) && !holds(hub_->yuy2)) {
            if (std::shared_ptr<const Frame> f = latest_frame(*hub_)) {
                auto made = std::make_shared<const PreviewPicture>(
                    downscale_to_max_width(f->pixels, f->width, f->height, static_cast<size_t>(f->width) * 4, false));
                set_slot(hub_->preview, made);
                current = std::move(made);
            }
        }
    }

    // By identity, then by content: a source that keeps publishing the same
    // picture costs no encoding and sends the pages nothing new; a picture that
    // failed is not tried again.
    if (current && current != last_encoded_) {
        const bool unchanged = last_encoded_ && same_pixels(*last_encoded_, *current) &&
                               (!last_published_ || hub_->jpeg.copy().seq == last_published_);
        last_encoded_ = current;
        if (!unchanged) encode(*current);
    }

    if (seams_.clock->now() - last_check_ >= kCheckEvery) {
        last_check_ = seams_.clock->now();
        check_window_and_report();
    }
}

void PreviewWorker::encode(const PreviewPicture& picture) {
    const Clock::TimePoint start = seams_.clock->now();
    mark("jpeg");
    Result<std::string> jpeg = seams_.encode(RgbaView(picture.pixels.data(), picture.width, picture.height), kQuality);
    last_published_ = jpeg ? publish_jpeg_frame(*hub_, std::move(*jpeg)) : 0;
    mark("jpeg-made", last_published_);
    if (diag_enabled(DiagSwitch::Debug)) {
        const double ms = std::chrono::duration<double, std::milli>(seams_.clock->now() - start).count();
        char line[96];
        std::snprintf(line, sizeof line, "%ux%u JPEG in %.1f ms", picture.width, picture.height, ms);
        debug_line("preview", line);
    }
}

void PreviewWorker::check_window_and_report() {
    hub_->previews_paused.store(main_window_paused(*app_));

    std::shared_ptr<const Frame> frame = latest_frame(*hub_);
    FrameStatus st;
    st.live = frame != nullptr;
    st.w = frame ? frame->width : 0;
    st.h = frame ? frame->height : 0;
    st.status = hub_->capture_status.copy();
    const uint16_t port = config_->with([](const Config& c) { return c.obs_page_port; });
    st.preview_url = "http://127.0.0.1:" + std::to_string(port) + "/preview";
    std::string payload;
    serialize_frame_status(st, payload);
    (void)send_written_event(*app_, EventTarget::window("main"), "frame", std::move(payload));

    if (!frame) {
        // The source stopped: the page server must not go on serving its last picture.
        set_slot(hub_->preview, nullptr);
        set_slot(hub_->jpeg, Numbered<JpegFrame>{});
        set_slot(hub_->yuy2, Numbered<Yuy2Frame>{});
    }
}

void PreviewWorker::run() {
    for (;;) pass();
}

void preview_worker(AppHandle app, ConfigHandle config, HubHandle hub) {
    PreviewSeams seams;
    seams.wait_for_picture = [hub](uint64_t frames, uint64_t previews, Clock::Duration limit) {
        (void)wait_for_picture_after(*hub, frames, previews,
                                     std::chrono::ceil<std::chrono::milliseconds>(limit));
    };
    PreviewWorker(std::move(app), std::move(config), std::move(hub), std::move(seams)).run();
}

}  // namespace quorin
