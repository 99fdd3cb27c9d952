/*
 * Feeds a shared-memory camera queue with NV12 frames while the virtual_camera setting is on.
 * run_virtual_camera calls pass() over and over on one thread and sleeps for the time it answers.
 * pass() opens or drops the queue, and write_picture() fills it from the screen or else from the
 * hub's newest frame. Switching off drops only the queue; the converter and the display connection
 * stay for the next time.
 */
#include "app/vcam/vcam.h"

#include <exception>

#include "app/capture/game_rect.h"
#include "core/base/diag.h"

namespace quorin {

void set_vcam_status(FrameHub& hub, std::string text) { set_slot(hub.virtual_camera_status, std::move(text)); }

VirtualCamera::VirtualCamera(std::shared_ptr<Guarded<Config>> config, std::shared_ptr<FrameHub> hub,
                             VirtualCameraLayers layers, Clock& clock)
    : config_(std::move(config)), hub_(std::move(hub)), layers_(std::move(layers)), clock_(clock) {}

Clock::Duration VirtualCamera::pass() {
    const bool on = config_->with([](const Config& c) { return c.virtual_camera; });
    if (!on) {
        queue_.reset();  // marks the queue stopped before the memory goes
        set_vcam_status(*hub_, "");
        return kCameraOffPoll;
    }
    // Reached on each pass until an open succeeds, so a failure shows its reason as the status and
    // is tried again after kCameraRetry.
    if (!queue_) {
        Result<std::unique_ptr<VirtualCameraQueue>> opened =
            open_virtual_camera(*layers_.system, layers_.memory_name, kCameraWidth, kCameraHeight, kCameraInterval);
        if (!opened) {
            set_vcam_status(*hub_, opened.error());
            return kCameraRetry;
        }
        queue_ = std::move(*opened);
        set_vcam_status(*hub_, std::string(kCameraOnText));
    }
    const Clock::TimePoint start = clock_.now();
    write_picture();
    const Clock::Duration spent = clock_.now() - start;
    // The time spent comes off the wait: 10 ms of work leaves about 23.3 ms, and 40 ms leaves
    // none. Lateness is not carried over to later passes.
    return spent >= kCameraFramePeriod ? Clock::Duration::zero() : kCameraFramePeriod - spent;
}

void VirtualCamera::write_picture() {
    if (!display_asked_) {
        // Set before the call, so a connection that comes back null or throws is not asked for
        // again.
        display_asked_ = true;
        if (layers_.open_display) display_ = layers_.open_display();
    }
    if (!converter_) converter_ = std::make_unique<Nv12Converter>(queue_->width(), queue_->height());

    // The game as the player sees it, translations on top; only while it is in front.
    if (display_) {
        if (std::optional<PixelRect> rect = game_rect_on_screen(*hub_, true, *display_)) {
            if (std::optional<std::vector<uint8_t>> shot = display_->grab_screen_rect(rect->x, rect->y, rect->w, rect->h)) {
                converter_->convert(*shot, static_cast<uint32_t>(rect->w), static_cast<uint32_t>(rect->h));
                queue_->write_frame(converter_->picture(), queue_time_stamp(clock_.unix_ns()));
                return;
            }
        }
    }
    std::shared_ptr<const Frame> frame = latest_frame(*hub_);
    if (!frame) return;
    converter_->convert(frame->pixels, frame->width, frame->height);
    queue_->write_frame(converter_->picture(), queue_time_stamp(clock_.unix_ns()));
}

void run_virtual_camera(std::shared_ptr<Guarded<Config>> config, std::shared_ptr<FrameHub> hub,
                        VirtualCameraLayers layers) {
    Clock& clock = system_clock();
    VirtualCamera camera(std::move(config), std::move(hub), std::move(layers), clock);
    for (;;) {
        // This value stands when pass() throws, so a failing pass is repeated every two seconds
        // and not in a tight loop.
        Clock::Duration wait = kCameraRetry;
        try {
            wait = camera.pass();
        } catch (const std::exception& e) {
            // One bad pass (say, no memory for a frame) must not end the camera.
            diag_line("vcam", e.what());
        }
        clock.sleep_for(wait);
    }
}

}  // namespace quorin
