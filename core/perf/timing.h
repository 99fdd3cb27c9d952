#pragma once
// How well the program keeps up over the last minute: the engine step, the
// translator's time per line and a line's time from first seen to translated.
// One process-wide store fed by the engine's threads, summarised on request.
#include <array>
#include <cstdint>
#include <deque>
#include <mutex>

#include "core/base/clock.h"
#include "core/base/json.h"

namespace quorin {

// Rows of the store, named "read", "translate" and "ready" in the summary: the
// engine step's duration, the translator's time for a job, and a line's time
// from first sight of its text until its translation is ready.
inline constexpr int kTimingRead = 0;
inline constexpr int kTimingTranslate = 1;
inline constexpr int kTimingReady = 2;

inline constexpr size_t kTimingRowLimit = 5000;
inline constexpr Clock::Duration kTimingWindow = std::chrono::seconds(60);

struct TimingSample {
    Clock::TimePoint at;
    double ms = 0;
};

class TimingSamples {
public:
    explicit TimingSamples(const Clock& clock = system_clock()) : clock_(clock) {}
    // Kinds other than the three rows are ignored.
    void record(uint8_t kind, double ms);
    // Null until the first sample; else {minutes, read, ready, translate}.
    Json status() const;

private:
    const Clock& clock_;
    mutable std::mutex mutex_;
    bool started_ = false;
    Clock::TimePoint start_{};
    std::array<std::deque<TimingSample>, 3> rows_;
};

// The summary of one row as seen at `now`: null without a sample of the last
// 60 seconds, else {avg, max, n} with avg and max rounded to whole numbers.
Json summarise_timing_row(const std::deque<TimingSample>& row, Clock::TimePoint now);

// A duration in milliseconds: (whole seconds + nanoseconds / 1e9) × 1000.
double duration_ms(Clock::Duration d);

// The process-wide store (system clock).
TimingSamples& timing_samples();
void record_timing(uint8_t kind, double ms);
Json perf_status();

}  // namespace quorin
