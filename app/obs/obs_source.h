#pragma once
// An OBS Studio source as the picture source: two threads, each with its own
// connection to OBS. The frame thread fetches full-size shots at the engine's
// frame rate and publishes them as frames; the preview thread fetches
// width-limited JPEG shots only while a page looks, for the previews. The frame
// thread gives up (and so ends the pair) on any failure; the supervisor then
// starts a new pair.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/capture/source_worker.h"
#include "core/base/clock.h"
#include "core/frames/frame_hub.h"

namespace quorin {

struct ObsSourceArgs {
    std::string source;
    uint16_t port = 4455;
    std::string password;
    std::shared_ptr<FrameHub> hub;
    // Shared by both threads and their owner: set by the owner to end the pair,
    // and by the frame thread when it gives up.
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
};

struct ObsSourceTiming {
    Clock* clock = &system_clock();
    // The page clock the pages' preview requests are stamped with.
    std::function<uint64_t()> page_ms = [] { return process_clock_ms(); };
};

void run_obs_source_frames(const ObsSourceArgs& args, const ObsSourceTiming& timing = {});
void run_obs_source_preview(const ObsSourceArgs& args, const ObsSourceTiming& timing = {});

class ObsSourceWorker final : public SourceWorker {
public:
    ObsSourceWorker(ObsSourceArgs args, ObsSourceTiming timing = {});
    ~ObsSourceWorker() override;

    bool alive() const override;  // the frame thread has not finished
    void request_stop() override;
    bool join_for(std::chrono::milliseconds limit) override;
    bool started() const { return frames_ != nullptr && preview_ != nullptr; }

private:
    std::shared_ptr<std::atomic<bool>> stop_;
    std::unique_ptr<WorkerThread> frames_, preview_;
};

// The supervisor's starter; nothing when the system refuses a thread (the
// supervisor tries again on its next pass).
std::unique_ptr<SourceWorker> start_obs_source_capture(const std::string& source, uint16_t port,
                                                       const std::string& password, std::shared_ptr<FrameHub> hub);
// Stops both threads and waits for them (bounded: a thread that does not end
// within the limit is left to end by itself).
bool stop_obs_source_capture(SourceWorker& worker,
                             std::chrono::milliseconds limit = std::chrono::milliseconds(6000));

}  // namespace quorin
