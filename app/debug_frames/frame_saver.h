#pragma once
// The frame saver's thread: while `debug_save_frames` is on it saves, at most
// once per `debug_frame_interval_ms` (100 ms at the least), the newest frame, a
// screen copy of the game's rectangle with the overlays, and what the live
// state showed, into a recording folder named by the local time under the
// saved-frames folder. It stops a recording, with a "status-msg", before the
// disk runs full.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/shell/shell.h"
#include "app/state/app_state.h"
#include "core/base/clock.h"

namespace quorin {

inline constexpr std::chrono::milliseconds kFrameSaverPause{50};
// While no recording runs only the setting is looked at: a switch-on waits at most this.
inline constexpr std::chrono::milliseconds kFrameSaverIdlePause{500};
inline constexpr uint64_t kShortestFrameInterval = 100;  // ms
// Saving stops while less than this stays free on the recording's disk.
inline constexpr uint64_t kFrameSaverFreeFloor = uint64_t{1} << 30;

// Bytes free for us on the disk that holds `folder` (or its nearest existing
// parent); none when that cannot be told.
using FreeSpaceProbe = std::function<std::optional<uint64_t>(const std::filesystem::path& folder)>;
std::optional<uint64_t> free_space_of(const std::filesystem::path& folder);

struct FrameSaverLayers {
    DisplayOpener open_display;  // for the screen copy; empty: no screen copies
    Clock* clock = &system_clock();
    FreeSpaceProbe free_space = free_space_of;
};

// "frame_" + frame number (5 digits at least) + "_" + ms since the recording began (7 digits at least) + "ms".
std::string saved_frame_base_name(uint64_t number, uint64_t ms);

class FrameSaver {
public:
    FrameSaver(AppHandle app, ConfigHandle config, HubHandle hub, FrameSaverHandle status,
               std::filesystem::path frames_folder, FrameSaverLayers layers);
    // One wake-up: follows the setting, and saves the newest frame when one is due.
    void wake();
    // The pause before the next wake-up.
    std::chrono::milliseconds pause() const { return recording_ ? kFrameSaverPause : kFrameSaverIdlePause; }

private:
    void end_recording();
    bool start_recording();
    bool enough_space(const std::filesystem::path& folder);
    void save(const Frame& frame, const std::filesystem::path& folder);
    std::optional<std::string> save_screen_copy(const std::filesystem::path& folder, const std::string& base);

    AppHandle app_;
    ConfigHandle config_;
    HubHandle hub_;
    FrameSaverHandle status_;
    std::filesystem::path frames_folder_;
    FrameSaverLayers layers_;
    std::shared_ptr<Display> display_;  // opened at a recording's start
    bool recording_ = false;
    bool stopped_for_space_ = false;  // until the setting is switched off
    uint64_t last_saved_seq_ = 0;
    Clock::TimePoint last_save_;
    Clock::TimePoint recording_start_;
};

// The thread body: a wake-up every 50 ms while recording, every 500 ms
// otherwise, for the life of the process.
[[noreturn]] void run_frame_saver(AppHandle app, ConfigHandle config, HubHandle hub, FrameSaverHandle status,
                                  std::filesystem::path folder, FrameSaverLayers layers = {});

}  // namespace quorin
