/*
 * Drives capture in repeated passes: each takes one copy of the settings, publishes rates, width
 * and crops to the hub, then sees that the worker fitting the source key is running. Three slots
 * hold the workers by kind: screen or window, card, and OBS. The slots of the other kinds are
 * stopped before a new worker starts. A failed start leaves its slot empty, so the next pass
 * simply tries again.
 */
#include "app/capture/supervisor.h"

#include <algorithm>

#include "app/capture/source_lists.h"
#include "core/base/diag.h"
#include "core/config/fields.h"

namespace quorin {
namespace {

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

bool has_prefix(const std::string& key, std::string_view prefix) { return key.starts_with(prefix); }

}  // namespace

CaptureSettings capture_settings_of(const Config& c) {
    return CaptureSettings{c.capture_fps, c.preview_fps, c.picture_4k,     c.window_title, c.obs_port,
                           c.obs_password, c.source_crop, c.overlay_window, c.overlay_crop};
}

// Each starter keeps its own copy of ctx, because it is called long after this function has
// returned. The OBS and card starters stay empty for the caller to fill.
CaptureBackends screen_and_window_backends(const CaptureContext& ctx) {
    CaptureBackends b;
    b.start_screen = [ctx](const std::string& name, std::shared_ptr<FrameHub> hub) {
        return start_screen_capture(ctx, name, std::move(hub));
    };
    b.start_window = [ctx](const std::string& title, std::shared_ptr<FrameHub> hub) {
        return start_window_capture(ctx, title, std::move(hub));
    };
    return b;
}

CaptureSupervisor::CaptureSupervisor(std::shared_ptr<Display> display, std::shared_ptr<FrameHub> hub,
                                     std::function<CaptureSettings()> read_settings, CaptureBackends backends,
                                     Options options)
    : display_(std::move(display)),
      hub_(std::move(hub)),
      read_settings_(std::move(read_settings)),
      backends_(std::move(backends)),
      options_(options) {}

// Can hold up the pass for as long as stop_limit. The key is cleared along with the worker, so
// that the same source chosen again is started afresh.
void CaptureSupervisor::stop(Slot& slot) {
    if (slot.worker && !stop_source_worker(*slot.worker, options_.stop_limit))
        // The key is not shown: an OBS key holds the password.
        debug_line("capture", "a source worker did not stop within " + std::to_string(options_.stop_limit.count()) +
                                  " ms; left to end by itself");
    slot.worker.reset();
    slot.key.clear();
}

// A monitor that isn't found gives the default TargetMonitor, the same value that is stored when
// there is no target monitor.
TargetMonitor CaptureSupervisor::monitor_rect(const std::string& device_name) {
    std::optional<MonitorDetails> m = find_monitor_by_name(*display_, device_name);
    if (!m) return {};
    return TargetMonitor{true, m->rect.x, m->rect.y, m->rect.w, m->rect.h};
}

void CaptureSupervisor::set_overlay_target(const CaptureSettings& s, const std::string& key,
                                           const std::optional<Crop>& picture_crop) {
    const std::string& overlay = s.overlay_window;
    if (!overlay.empty() && !has_prefix(overlay, "screen:")) {
        // Looked up anew on every pass, so a window that was closed and opened again is found;
        // until then the target is 0.
        hub_->target_window.store(find_window_by_title(*display_, overlay).value_or(0));
        set_slot(hub_->target_monitor, {});
        set_slot(hub_->area_crop, s.overlay_crop);
    } else if (!overlay.empty()) {
        hub_->target_window.store(0);
        // 7 is the length of "screen:", so "screen:\\.\DISPLAY2" leaves "\\.\DISPLAY2".
        set_slot(hub_->target_monitor, monitor_rect(overlay.substr(7)));
        set_slot(hub_->area_crop, s.overlay_crop);
    } else {
        // Empty: the overlays follow the source itself.
        const bool card_or_obs = has_prefix(key, "obs:") || has_prefix(key, "device:");
        // capture_window is still what earlier passes left, as this runs before the worker is
        // looked after. run_screen_or_window corrects the target itself when it starts a new
        // window.
        hub_->target_window.store(card_or_obs ? 0 : hub_->capture_window.load());
        const bool screen_key = key.size() >= 7 && has_prefix(key, "screen:");
        set_slot(hub_->target_monitor, screen_key ? monitor_rect(key.substr(7)) : TargetMonitor{});
        set_slot(hub_->area_crop, picture_crop);
    }
}

void CaptureSupervisor::keep_running(Slot& slot, const std::string& key, const std::string& opening,
                                     const std::function<std::unique_ptr<SourceWorker>()>& start) {
    if (slot.key == key && alive(slot)) return;
    // The old worker is stopped before the frame is emptied, so that it can't put a picture back,
    // unless it overran its limit.
    stop(slot);
    hub_->capture_window.store(0);
    set_slot(hub_->frame, nullptr);
    set_capture_status(*hub_, opening);
    // Without a starter the slot stays empty, so every pass comes through here and shows the
    // opening line again.
    if (!start) return;
    slot.worker = start();
    // The key is kept only with a worker; a null one leaves the slot as it was after the stop, to
    // be tried again on the next pass.
    if (slot.worker) slot.key = key;
}

void CaptureSupervisor::run_obs(const CaptureSettings& s, const std::string& source) {
    stop(screen_);
    stop(device_);
    std::function<std::unique_ptr<SourceWorker>()> start;
    // Capturing by reference works because keep_running calls start before it returns and doesn't
    // keep it.
    if (backends_.start_obs) start = [&] { return backends_.start_obs(source, s.obs_port, s.obs_password, hub_); };
    // Port and password are part of the key, so changing either one restarts the worker. Source
    // "Game" on port 4455 gives "Game|4455|" followed by the password.
    keep_running(obs_, source + "|" + std::to_string(s.obs_port) + "|" + s.obs_password,
                 "Connecting to OBS for " + quoted(source) + " ...", start);
}

void CaptureSupervisor::run_device(const CaptureSettings& s, const std::string& device) {
    stop(screen_);
    std::function<std::unique_ptr<SourceWorker>()> start;
    if (backends_.start_device) start = [&] { return backends_.start_device(device, hub_, s.picture_4k); };
    // The 4K choice is handed over only when the device is opened, so it belongs to the key:
    // "Card|false" turning into "Card|true" reopens the device.
    keep_running(device_, device + "|" + (s.picture_4k ? "true" : "false"),
                 "Opening capture device " + quoted(device) + " ...", start);
}

void CaptureSupervisor::run_screen_or_window(const CaptureSettings& s, const std::string& key) {
    if (device_) {
        stop(device_);
        set_slot(hub_->frame, nullptr);
    }
    if (screen_.key == key && alive(screen_)) return;
    stop(screen_);
    hub_->capture_window.store(0);
    set_slot(hub_->frame, nullptr);

    const bool screen_key = key.size() >= 7 && has_prefix(key, "screen:");
    if (screen_key) {
        const std::string name = key.substr(7);
        // A missing starter becomes an error result, so it takes the same path as a failed start
        // and ends up as capture status.
        auto started = backends_.start_screen ? backends_.start_screen(name, hub_)
                                              : Result<StartedCapture>(make_error("screen capture is not available"));
        if (!started.ok()) {
            set_capture_status(*hub_, started.error());
            return;
        }
        set_capture_status(*hub_, "Capturing screen " + quoted(name) +
                                      (started->kind == CaptureKind::gdi ? " (compatibility mode)" : ""));
        // Filled on success only; after the early returns above the slot is empty and the next
        // pass tries again.
        screen_ = Slot{key, std::move(started->worker)};
        return;
    }

    auto started = backends_.start_window ? backends_.start_window(key, hub_)
                                          : Result<StartedCapture>(make_error("window capture is not available"));
    if (!started.ok()) {
        set_capture_status(*hub_, started.error());
        return;
    }
    hub_->capture_window.store(started->window);
    // set_overlay_target ran earlier in this pass with the previous window, so without this line
    // the overlays would lag one pass behind.
    if (s.overlay_window.empty()) hub_->target_window.store(started->window);
    set_capture_status(*hub_, "Capturing " + quoted(key) +
                                  (started->kind == CaptureKind::gdi
                                       ? " (compatibility mode: only while it's the window in front, and what "
                                         "covers it is read too)"
                                       : ""));
    screen_ = Slot{key, std::move(started->worker)};
}

void CaptureSupervisor::run_pass() {
    const CaptureSettings s = read_settings_();
    // Both rates are divisors below and so must not be 0 once held to their limits.
    const uint32_t c = fields::held(s.capture_fps, fields::limit("Config", "capture_fps"));
    const uint32_t p = fields::held(s.preview_fps, fields::limit("Config", "preview_fps"));
    // Whole milliseconds, rounded down: 60 frames a second gives 16.
    hub_->frame_interval_ms.store(1000 / c);
    hub_->preview_interval_ms.store(1000 / p);
    set_largest_width(s.picture_4k ? 3840 : 1920);

    const std::string& key = s.window_title;
    hub_->screen_source.store(key.size() >= 7 && has_prefix(key, "screen:"));

    const bool card_or_obs = has_prefix(key, "obs:") || has_prefix(key, "device:");
    // The source crop applies to screens and windows only; card and OBS pictures are published
    // without one.
    const std::optional<Crop> picture_crop = card_or_obs ? std::nullopt : s.source_crop;
    set_slot(hub_->source_crop, picture_crop);

    set_overlay_target(s, key, picture_crop);

    if (has_prefix(key, "obs:")) {
        run_obs(s, key.substr(4));
        return;
    }
    // Leaving OBS empties the frame slot, so its last picture doesn't stand in for the next
    // source.
    if (obs_) {
        stop(obs_);
        set_slot(hub_->frame, nullptr);
    }
    // A key with none of the known prefixes is taken as a window title.
    if (has_prefix(key, "device:")) run_device(s, key.substr(7));
    else run_screen_or_window(s, key);
}

void CaptureSupervisor::run_forever() {
    for (;;) {
        try {
            run_pass();
        } catch (const std::exception& e) {
            // A failed pass is logged and dropped; the settings are read again a second later.
            diag_line("capture", std::string("supervisor pass failed: ") + e.what());
        }
        // The pause comes after the pass, so a pass that waits for a worker to stop makes the
        // round longer than a second.
        options_.clock->sleep_for(std::chrono::seconds(1));
    }
}

void run_capture_supervisor(HubHandle hub, ConfigHandle config, DisplayOpener open_display, CaptureBackends extra) {
    // Without an opener the loop below keeps reporting this error as capture status and never gets
    // to supervising.
    if (!open_display)
        open_display = []() -> Result<std::shared_ptr<Display>> { return make_error("no window system"); };
    auto read_settings = [config] { return config->with([](const Config& c) { return capture_settings_of(c); }); };
    std::shared_ptr<Display> display;
    for (;;) {
        auto opened = open_display();
        if (opened.ok()) {
            display = *opened;
            break;
        }
        set_capture_status(*hub, opened.error());
        system_clock().sleep_for(std::chrono::seconds(1));
    }
    CaptureContext ctx{display};
    CaptureBackends backends = screen_and_window_backends(ctx);
    // Only the OBS and card starters are taken from extra; its screen and window starters are
    // ignored.
    backends.start_obs = std::move(extra.start_obs);
    backends.start_device = std::move(extra.start_device);
    CaptureSupervisor supervisor(display, std::move(hub), std::move(read_settings), std::move(backends), {});
    supervisor.run_forever();
}

}  // namespace quorin
