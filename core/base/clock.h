#pragma once
// Injected time: every time rule takes a Clock so tests move time by hand.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace quorin {

class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;           // monotonic
    virtual int64_t unix_ms() const = 0;         // wall clock, ms since 1970
    // Wall clock in ns since 1970, for stamps finer than a millisecond.
    virtual int64_t unix_ns() const { return unix_ms() * 1'000'000; }
    virtual void sleep_for(Duration d) = 0;

    int64_t now_ms() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count();
    }
    int64_t unix_secs() const { return unix_ms() / 1000; }
};

Clock& system_clock();

// Time moves only by advance(); sleep_for advances the clock itself, so loops
// that sleep run instantly and deterministically.
class FakeClock final : public Clock {
public:
    explicit FakeClock(int64_t start_ms = 1'000'000, int64_t unix_start_ms = 1'700'000'000'000)
        : mono_ns_(start_ms * 1'000'000), unix_offset_ms_(unix_start_ms - start_ms) {}

    TimePoint now() const override { return TimePoint(Duration(mono_ns_.load())); }
    int64_t unix_ms() const override { return mono_ns_.load() / 1'000'000 + unix_offset_ms_; }
    int64_t unix_ns() const override { return mono_ns_.load() + unix_offset_ms_.load() * 1'000'000; }
    void sleep_for(Duration d) override { advance(d); }

    void advance(Duration d) { mono_ns_ += d.count(); }
    void advance_ms(int64_t ms) { mono_ns_ += ms * 1'000'000; }
    void set_unix_ms(int64_t ms) { unix_offset_ms_ = ms - mono_ns_.load() / 1'000'000; }

private:
    std::atomic<int64_t> mono_ns_;
    std::atomic<int64_t> unix_offset_ms_;
};

}  // namespace quorin
