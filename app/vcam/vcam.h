#pragma once
// The virtual camera: while the setting is on, the game picture goes to OBS
// Studio's virtual camera through its shared-memory frame queue, 30 frames a
// second — as the screen shows it (overlays included) while the game is in
// front, else the newest captured frame. Its status line is the hub's
// virtual_camera_status, which the main window shows under the switch.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/capture/display.h"
#include "app/vcam/camera_queue.h"
#include "app/vcam/camera_system.h"
#include "app/vcam/nv12.h"
#include "core/base/clock.h"
#include "core/base/guarded.h"
#include "core/config/config.h"
#include "core/frames/frame_hub.h"

namespace quorin {

inline constexpr uint32_t kCameraWidth = 1920, kCameraHeight = 1080;
inline constexpr uint64_t kCameraInterval = 333'333;  // 100-ns units: 30 frames a second
inline constexpr std::chrono::nanoseconds kCameraFramePeriod{33'333'333};
inline constexpr std::chrono::milliseconds kCameraOffPoll{300};
inline constexpr std::chrono::seconds kCameraRetry{2};
inline constexpr std::string_view kCameraOnText = "On: pick \"OBS Virtual Camera\" as the camera in the other app.";

// The Linux layers the camera works on, chosen by start-up.
struct VirtualCameraLayers {
    std::shared_ptr<CameraSystem> system;
    // A display connection of the camera's own, asked for when the camera first
    // turns on; none means frames come from the capture only.
    std::function<std::shared_ptr<Display>()> open_display;
    std::string memory_name = std::string(kCameraMemoryName);
};

void set_vcam_status(FrameHub& hub, std::string text);

// One camera's state: off, or running with an open queue. Tests drive pass()
// over a fake clock.
class VirtualCamera {
public:
    VirtualCamera(std::shared_ptr<Guarded<Config>> config, std::shared_ptr<FrameHub> hub, VirtualCameraLayers layers,
                  Clock& clock);

    // One pass of the camera thread; answers how long to wait before the next.
    Clock::Duration pass();

    const VirtualCameraQueue* queue() const { return queue_.get(); }

private:
    // The screen under the game while it is in front, else the newest frame; nothing when there is neither.
    void write_picture();

    std::shared_ptr<Guarded<Config>> config_;
    std::shared_ptr<FrameHub> hub_;
    VirtualCameraLayers layers_;
    Clock& clock_;
    std::unique_ptr<VirtualCameraQueue> queue_;
    std::unique_ptr<Nv12Converter> converter_;
    std::shared_ptr<Display> display_;
    bool display_asked_ = false;
};

// Thread body, for the life of the process.
[[noreturn]] void run_virtual_camera(std::shared_ptr<Guarded<Config>> config, std::shared_ptr<FrameHub> hub,
                                     VirtualCameraLayers layers);

}  // namespace quorin
