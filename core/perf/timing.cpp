/*
 * Keeps recent durations in one row per kind and turns them into averages, maxima and counts.
 * Recording trims the row it touches, and a status request filters by age again while reading.
 * Both hold the same mutex, so a summary sees no half-made change. The clock starts counting at
 * the first recorded sample, and until then the status is null.
 */
#include "core/perf/timing.h"

#include <cmath>

namespace quorin {

namespace {

// A time point later than now counts as age zero instead of a negative age.
Clock::Duration age_at(Clock::TimePoint now, Clock::TimePoint at) {
    return now > at ? now - at : Clock::Duration::zero();
}

}  // namespace

double duration_ms(Clock::Duration d) {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(d);
    const auto nanos = d - secs;
    return (static_cast<double>(secs.count()) + static_cast<double>(nanos.count()) / 1e9) * 1000.0;
}

void TimingSamples::record(uint8_t kind, double ms) {
    if (kind >= rows_.size()) return;
    std::lock_guard lock(mutex_);
    // The clock is read under the lock, so threads append in the order of their times and the
    // oldest sample is at the front, where trimming looks.
    const Clock::TimePoint now = clock_.now();
    if (!started_) {
        for (auto& row : rows_) row.clear();
        start_ = now;
        started_ = true;
    }
    std::deque<TimingSample>& row = rows_[kind];
    row.push_back({now, ms});
    // Drops from the front until the oldest is at most 60 seconds old and the row holds no more
    // than 5000; a sample exactly 60 seconds old stays.
    while (!row.empty() && (age_at(now, row.front().at) > kTimingWindow || row.size() > kTimingRowLimit))
        row.pop_front();
}

Json summarise_timing_row(const std::deque<TimingSample>& row, Clock::TimePoint now) {
    double sum = 0, max = 0;
    uint64_t n = 0;
    for (const TimingSample& s : row) {
        // Age is checked again because a row is trimmed only when something is recorded into it; a
        // quiet row still holds old samples.
        if (age_at(now, s.at) > kTimingWindow) continue;
        sum += s.ms;
        if (s.ms > max) max = s.ms;  // NaN never compares larger
        ++n;
    }
    if (n == 0) return nullptr;
    Json out = Json::object();
    out["avg"] = std::round(sum / static_cast<double>(n));
    out["max"] = std::round(max);
    out["n"] = n;
    return out;
}

Json TimingSamples::status() const {
    std::lock_guard lock(mutex_);
    if (!started_) return nullptr;
    const Clock::TimePoint now = clock_.now();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(age_at(now, start_)).count();
    Json out = Json::object();
    // Whole minutes since the first sample, rounded down: 119 seconds gives 1.
    out["minutes"] = static_cast<uint64_t>(secs) / 60;
    out["read"] = summarise_timing_row(rows_[kTimingRead], now);
    out["translate"] = summarise_timing_row(rows_[kTimingTranslate], now);
    out["ready"] = summarise_timing_row(rows_[kTimingReady], now);
    return out;
}

TimingSamples& timing_samples() {
    static TimingSamples* store = new TimingSamples();  // never destroyed: workers may record at exit
    return *store;
}

void record_timing(uint8_t kind, double ms) { timing_samples().record(kind, ms); }

Json perf_status() { return timing_samples().status(); }

}  // namespace quorin
