#include "tests/support/stepped_clock.h"

namespace quorin::test {

Clock::TimePoint SteppedClock::now() const {
    std::lock_guard lock(m_);
    return TimePoint(now_);
}

int64_t SteppedClock::unix_ms() const {
    std::lock_guard lock(m_);
    return 1'700'000'000'000 + std::chrono::duration_cast<std::chrono::milliseconds>(now_).count();
}

void SteppedClock::sleep_for(Duration d) {
    std::unique_lock lock(m_);
    const Duration wake = now_ + d;
    auto slot = wakes_.insert(wake);
    cv_.notify_all();
    cv_.wait(lock, [&] { return released_ || now_ >= wake; });
    wakes_.erase(slot);
    cv_.notify_all();
}

void SteppedClock::advance(Duration d) {
    std::lock_guard lock(m_);
    now_ += d;
    cv_.notify_all();
}

bool SteppedClock::wait_for_sleepers(size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, limit, [&] { return waiting() >= n; });
}

size_t SteppedClock::sleepers() const {
    std::lock_guard lock(m_);
    return waiting();
}

size_t SteppedClock::waiting() const {
    size_t n = 0;
    for (Duration w : wakes_)
        if (w > now_) ++n;
    return n;
}

void SteppedClock::release_all() {
    std::lock_guard lock(m_);
    released_ = true;
    cv_.notify_all();
}

}  // namespace quorin::test
