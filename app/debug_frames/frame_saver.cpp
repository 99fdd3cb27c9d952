/*
 * Saves the newest game frame, a screen copy and a JSON record while the setting is on.
 * run_frame_saver sleeps for pause() and calls wake(), which follows the setting, starts or ends a
 * recording and hands a due frame to save(). The saver's own fields are used by that one thread;
 * the folder, under its mutex, and the count in status_ are shared with the status readers. Disk
 * space is checked before a recording starts and before each save, and a refusal holds until the
 * setting is switched off.
 */
#include "app/debug_frames/frame_saver.h"

#include <cstdio>
#include <fstream>
#include <system_error>

#include "app/capture/game_rect.h"
#include "app/capture/screen_capture.h"
#include "app/debug_frames/frame_files.h"
#include "app/events/emitter.h"
#include "core/base/diag.h"
#include "core/base/files.h"
#include "core/live/live_state.h"

namespace quorin {

namespace fs = std::filesystem;

namespace {

// Pads only upwards: 42 with 5 digits gives "00042", and a longer number is kept whole.
std::string padded(uint64_t n, size_t digits) {
    std::string s = std::to_string(n);
    if (s.size() < digits) s.insert(0, digits - s.size(), '0');
    return s;
}

// The page as the "screen" event carries it, with every button's icon left out.
Json page_without_icons(const LiveState& live) {
    // `page` is a separate value, so clearing the icons leaves the live state alone. The type
    // checks let a page that is null or has no button list pass unchanged.
    Json page = live_screen_value(live);
    if (page.is_object() && page.contains("buttons") && page["buttons"].is_array())
        for (Json& b : page["buttons"])
            if (b.is_object()) b["icon"] = nullptr;
    return page;
}

void write_record(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;  // a record that cannot be written is passed over
}

}  // namespace

std::optional<uint64_t> free_space_of(const fs::path& folder) {
    std::error_code ec;
    fs::path p = folder;
    // The folder may not exist yet and fs::space fails on a missing path, so this climbs to the
    // nearest existing parent. The root is its own parent, which ends the climb there.
    while (!p.empty() && !fs::exists(p, ec)) {
        if (p == p.parent_path()) break;
        p = p.parent_path();
    }
    // A relative path of which no part exists ends up empty; the current folder then stands in for
    // it.
    if (p.empty()) p = ".";
    const fs::space_info info = fs::space(p, ec);
    if (ec) return std::nullopt;
    return info.available;
}

std::string saved_frame_base_name(uint64_t number, uint64_t ms) {
    // Frame 12 at 3450 ms gives "frame_00012_0003450ms".
    return "frame_" + padded(number, 5) + "_" + padded(ms, 7) + "ms";
}

FrameSaver::FrameSaver(AppHandle app, ConfigHandle config, HubHandle hub, FrameSaverHandle status,
                       fs::path frames_folder, FrameSaverLayers layers)
    : app_(std::move(app)),
      config_(std::move(config)),
      hub_(std::move(hub)),
      status_(std::move(status)),
      frames_folder_(std::move(frames_folder)),
      layers_(std::move(layers)) {
    // A null clock is replaced once here, because the other methods use the pointer without a
    // test.
    if (!layers_.clock) layers_.clock = &system_clock();
    // A minute back, so the first frame of the first recording is due at once.
    last_save_ = layers_.clock->now() - std::chrono::seconds(60);
    recording_start_ = layers_.clock->now();
}

// Count and folder stay in status_, so the last recording can still be reported after it ended.
void FrameSaver::end_recording() {
    (void)emit_frame_saver_event(*app_, frame_saver_status_copy(*status_, false));
    recording_ = false;
}

bool FrameSaver::enough_space(const fs::path& folder) {
    if (!layers_.free_space) return true;
    const std::optional<uint64_t> free = layers_.free_space(folder);
    // Free space that cannot be told counts as enough, so a failing probe does not stop a
    // recording.
    if (!free || *free >= kFrameSaverFreeFloor) return true;
    // Without this flag the next wake-up would try to start again and repeat the message.
    stopped_for_space_ = true;
    (void)emit_text_event(*app_, "status-msg",
                          "Saving frames stopped: only " + std::to_string(*free >> 20) + " MB left on the disk of " +
                              folder.string() + " (" + std::to_string(kFrameSaverFreeFloor >> 20) +
                              " MB must stay free)");
    return false;
}

bool FrameSaver::start_recording() {
    if (!enough_space(frames_folder_)) return false;
    const fs::path folder = frames_folder_ / local_time_stamp_at(layers_.clock->unix_secs());
    if (Status s = make_private_dirs(folder); !s) {
        (void)emit_text_event(*app_, "status-msg", "Can't create frames folder: " + s.error());
        return false;
    }
    {
        // Command threads may read the folder for a status answer, so it is set under the mutex;
        // the count is loaded and stored without it.
        std::lock_guard lock(status_->mutex);
        status_->folder = folder;
    }
    status_->count = 0;
    recording_start_ = layers_.clock->now();
    (void)emit_frame_saver_event(*app_, frame_saver_status_copy(*status_, true));
    // 0 stands for nothing saved yet, so a frame already saved in the last recording can open this
    // one too.
    last_saved_seq_ = 0;
    recording_ = true;
    // The display is kept for later recordings. Failing to open it only costs the screen copies,
    // and the next start tries again.
    if (!display_ && layers_.open_display)
        if (Result<std::shared_ptr<Display>> d = layers_.open_display()) display_ = *d;
    return true;
}

void FrameSaver::wake() {
    const auto [on, interval_ms] = config_->with([](const Config& c) {
        // The interval has a floor: a setting of 20 is treated as 100 ms.
        return std::pair{c.debug_save_frames, std::max(c.debug_frame_interval_ms, kShortestFrameInterval)};
    });
    if (!on) {
        if (recording_) end_recording();
        stopped_for_space_ = false;
        return;
    }
    if (stopped_for_space_) return;
    if (!recording_ && !start_recording()) return;
    // last_save_ is kept across recordings, so switching quickly off and on does not bring a frame
    // sooner than the interval.
    if (layers_.clock->now() - last_save_ < std::chrono::milliseconds(interval_ms)) return;
    std::shared_ptr<const Frame> frame = latest_frame(*hub_);
    // An unchanged seq means that no new frame has come. last_save_ is left as it is, so the next
    // one is saved at the first wake-up that sees it.
    if (!frame || frame->seq == last_saved_seq_) return;
    // Set before the save, so the interval also holds back the next attempt when saving fails or
    // throws.
    last_save_ = layers_.clock->now();
    std::optional<fs::path> folder;
    {
        std::lock_guard lock(status_->mutex);
        folder = status_->folder;
    }
    if (!folder) {
        last_saved_seq_ = frame->seq;
        return;
    }
    if (!enough_space(*folder)) {
        end_recording();
        return;
    }
    // If save() throws, the seq below is not noted and the same frame is tried again after the
    // interval. A failure that save() reports itself counts as done.
    save(*frame, *folder);
    last_saved_seq_ = frame->seq;
}

// Three results: none when there is no display or the game's rectangle is unknown, an empty string
// when the copy failed, else the file name. save() picks the record's overlay note by whether
// there is a value at all.
std::optional<std::string> FrameSaver::save_screen_copy(const fs::path& folder, const std::string& base) {
    if (!display_) return std::nullopt;
    std::optional<PixelRect> rect = game_rect_on_screen(*hub_, true, *display_);
    if (!rect) return std::nullopt;
    const std::string name = base + "_overlay.png";
    std::optional<std::vector<uint8_t>> shot = grab_screen_rect_gdi(*display_, rect->x, rect->y, rect->w, rect->h);
    if (shot && save_rgba_png(*shot, static_cast<uint32_t>(rect->w), static_cast<uint32_t>(rect->h), folder / name)
                    .status)
        return name;
    return std::string();  // the rectangle was known, the copy failed
}

void FrameSaver::save(const Frame& frame, const fs::path& folder) {
    // The count goes up only at the end, so a frame whose picture could not be written does not
    // use up a number.
    const uint64_t n = status_->count.load() + 1;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(layers_.clock->now() - recording_start_);
    // A negative span would become a huge number in the unsigned cast, so it is held at 0.
    const std::string base = saved_frame_base_name(n, static_cast<uint64_t>(std::max<int64_t>(0, ms.count())));
    const std::string frame_file = base + ".png";
    // The picture comes first: if it fails, no screen copy, record or count follows.
    if (SavedPng saved = save_rgba_png(frame.pixels, frame.width, frame.height, folder / frame_file); !saved.status) {
        (void)emit_text_event(*app_, "status-msg", "Saving frame failed: " + saved.status.error());
        return;
    }
    const std::optional<std::string> overlay = save_screen_copy(folder, base);
    const LiveState& live = *hub_->live;
    Json record = Json::object();
    record["frame"] = n;
    record["frame_file"] = frame_file;
    record["overlay_file"] = overlay && !overlay->empty() ? Json(*overlay) : Json(nullptr);
    record["overlay_note"] = overlay ? "screen copy with the Arabic overlays"
                                     : "game window was not active: overlays hidden, no screen copy";
    Json areas = Json::object();
    for (const auto& [id, text] : live.area_texts.copy()) areas[id] = text;
    record["areas"] = std::move(areas);
    record["page"] = page_without_icons(live);
    record["page_reason_ar"] = live.reason.copy();
    write_record(folder / (base + ".json"), dump_pretty(record));
    status_->count = n;
    (void)emit_frame_saver_event(*app_, frame_saver_status_copy(*status_, true));
}

void run_frame_saver(AppHandle app, ConfigHandle config, HubHandle hub, FrameSaverHandle status, fs::path folder,
                     FrameSaverLayers layers) {
    // Taken before `layers` is moved into the saver, with the same fallback as in the constructor.
    Clock& clock = layers.clock ? *layers.clock : system_clock();
    FrameSaver saver(std::move(app), std::move(config), std::move(hub), std::move(status), std::move(folder),
                     std::move(layers));
    for (;;) {
        clock.sleep_for(saver.pause());
        // An exception that left the thread body would end the process, so a failed wake-up is
        // only logged and the loop goes on.
        try {
            saver.wake();
        } catch (const std::exception& e) {
            diag_line("frames", std::string("frame saver: ") + e.what());
        }
    }
}

}  // namespace quorin
