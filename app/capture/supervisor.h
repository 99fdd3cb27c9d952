#pragma once
// The capture supervisor: once a second it copies the source settings, keeps
// exactly one capture worker running for the source key `window_title`
// (monitor, window, capture card or OBS source), restarts it when the choice
// changed or the worker died, and tells the hub the rates, the crop and where
// the game is on the screen.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/capture/display.h"
#include "app/capture/screen_capture.h"
#include "app/capture/source_worker.h"
#include "app/state/app_state.h"
#include "app/state/platform_layers.h"
#include "core/base/clock.h"
#include "core/config/config.h"
#include "core/frames/frame_hub.h"

namespace quorin {

// What one pass reads of the settings.
struct CaptureSettings {
    uint32_t capture_fps = 60;
    uint32_t preview_fps = 60;
    bool picture_4k = false;
    std::string window_title = "PS Remote Play";
    uint16_t obs_port = 4455;
    std::string obs_password;
    std::optional<Crop> source_crop;
    std::string overlay_window;
    std::optional<Crop> overlay_crop;
};

// Call under the settings lock; the copy is then used without it.
CaptureSettings capture_settings_of(const Config& config);

// How the supervisor starts each kind of source. Card and OBS sources are optional
// until their modules are wired in: without a starter their key shows its opening
// line and keeps no worker.
struct CaptureBackends {
    std::function<Result<StartedCapture>(const std::string& device_name, std::shared_ptr<FrameHub> hub)> start_screen;
    std::function<Result<StartedCapture>(const std::string& title, std::shared_ptr<FrameHub> hub)> start_window;
    std::function<std::unique_ptr<SourceWorker>(const std::string& source, uint16_t port, const std::string& password,
                                                std::shared_ptr<FrameHub> hub)>
        start_obs;
    std::function<std::unique_ptr<SourceWorker>(const std::string& device, std::shared_ptr<FrameHub> hub, bool want_4k)>
        start_device;
};

// Native capture with the compatibility fallback, over this display.
CaptureBackends screen_and_window_backends(const CaptureContext& ctx);

class CaptureSupervisor {
public:
    struct Options {
        Clock* clock = &system_clock();
        // Longest wait for a stopped worker; after it the worker is left to end by itself.
        std::chrono::milliseconds stop_limit{6000};
    };

    CaptureSupervisor(std::shared_ptr<Display> display, std::shared_ptr<FrameHub> hub,
                      std::function<CaptureSettings()> read_settings, CaptureBackends backends, Options options);
    CaptureSupervisor(const CaptureSupervisor&) = delete;
    CaptureSupervisor& operator=(const CaptureSupervisor&) = delete;

    void run_pass();
    // One pass a second, for the life of the process.
    [[noreturn]] void run_forever();

private:
    struct Slot {
        std::string key;
        std::unique_ptr<SourceWorker> worker;
        explicit operator bool() const { return worker != nullptr; }
    };

    void set_overlay_target(const CaptureSettings& s, const std::string& key, const std::optional<Crop>& crop);
    TargetMonitor monitor_rect(const std::string& device_name);
    // Nothing while the slot's worker for key is alive; otherwise the old worker is stopped,
    // the frame slot emptied, the opening line shown and a new worker started.
    void keep_running(Slot& slot, const std::string& key, const std::string& opening,
                      const std::function<std::unique_ptr<SourceWorker>()>& start);
    void run_obs(const CaptureSettings& s, const std::string& source);
    void run_device(const CaptureSettings& s, const std::string& device);
    void run_screen_or_window(const CaptureSettings& s, const std::string& key);
    void stop(Slot& slot);
    static bool alive(const Slot& slot) { return slot.worker && slot.worker->alive(); }

    std::shared_ptr<Display> display_;
    std::shared_ptr<FrameHub> hub_;
    std::function<CaptureSettings()> read_settings_;
    CaptureBackends backends_;
    Options options_;
    Slot screen_, device_, obs_;
};

// The thread body the start-up runs: opens a display of its own (trying again
// every second, the failure as capture status) and supervises forever over a
// copy of the settings taken under their lock each pass. extra carries the
// card and OBS starters once those modules are wired in.
[[noreturn]] void run_capture_supervisor(HubHandle hub, ConfigHandle config, DisplayOpener open_display,
                                         CaptureBackends extra = {});

}  // namespace quorin
