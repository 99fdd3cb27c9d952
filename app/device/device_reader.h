#pragma once
// The capture card reader: one thread owns the card, reads its samples as fast
// as it sends them and turns the due ones into the engine's frame and, while a
// page looks, into previews. Every read waits a bounded time and the stop flag
// is looked at after each, so a card that goes quiet never holds up a stop.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/capture/source_worker.h"
#include "app/device/card_access.h"
#include "core/base/clock.h"
#include "core/frames/frame_hub.h"

namespace quorin {

struct DeviceReaderJob {
    std::string name;
    std::shared_ptr<FrameHub> hub;
    std::shared_ptr<CardSystem> system;
    bool want_4k = false;
};

struct DeviceReaderTiming {
    Clock* clock = &system_clock();
    // The page clock the pages' preview requests are stamped with.
    std::function<uint64_t()> page_ms = [] { return process_clock_ms(); };
    // Longest wait of one sample read.
    std::chrono::milliseconds poll{200};
};

// Per-second read statistics, kept only with diagnostics on.
struct DeviceReadStats {
    Clock::TimePoint window_start{};
    Clock::Duration wait_total{}, wait_max{}, work_total{}, work_max{};
    std::optional<Clock::TimePoint> first_instant;
    int64_t first_timestamp = 0;
    uint32_t reads = 0, skipped = 0;
};

// Counts one read; returns the statistics line once a whole second has gone by.
std::optional<std::string> log_device_line(DeviceReadStats& stats, Clock::Duration wait, int64_t timestamp,
                                           Clock::TimePoint now);

// One opened card and what has been published from it.
class DeviceReader {
public:
    DeviceReader(DeviceReaderJob job, DeviceReaderTiming timing);

    // Two attempts (best native mode, then the card's own); the failure's status
    // text is shown and false returned. False without a text when stopped.
    bool open(const std::atomic<bool>& stop);
    // One sample read and its handling; false when the thread is to end.
    bool read_once();
    // Publishes what is due of one sample.
    void handle_sample(CardSample& sample);
    const OpenedDevice& device() const { return *opened_; }

private:
    void show_capturing();
    void publish_yuy2_preview(std::vector<uint8_t> bytes, YuvColor color, int64_t now);
    DeviceReaderJob job_;
    DeviceReaderTiming timing_;
    std::optional<OpenedDevice> opened_;
    int64_t last_engine_ms_ = 0, last_preview_ms_ = 0;
    bool stats_on_ = false;
    DeviceReadStats stats_;
};

void run_device_reader(DeviceReaderJob job, const std::atomic<bool>& stop, const DeviceReaderTiming& timing = {});

// The supervisor's starter; nothing when the system refuses a thread (the
// supervisor tries again on its next pass).
std::unique_ptr<SourceWorker> start_device_reader(std::shared_ptr<CardSystem> system, const std::string& name,
                                                  std::shared_ptr<FrameHub> hub, bool want_4k,
                                                  DeviceReaderTiming timing = {});

// One frame of the card for "--grab-device": up to 8 s on a hub of its own.
Result<std::shared_ptr<const Frame>> grab_device_frame(std::shared_ptr<CardSystem> system, const std::string& name,
                                                       DeviceReaderTiming timing = {});

}  // namespace quorin
