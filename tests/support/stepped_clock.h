#pragma once
// A clock whose sleepers wait until the test moves time past their wake-up,
// so threads that sleep stay where the test wants them (FakeClock's sleepers
// move time themselves and would race through their loops).
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include "core/base/clock.h"

namespace quorin::test {

class SteppedClock final : public Clock {
public:
    ~SteppedClock() override { release_all(); }

    TimePoint now() const override;
    int64_t unix_ms() const override;
    void sleep_for(Duration d) override;

    void advance(Duration d);
    // Waits (in real time, at most `limit`) until `n` threads sleep on the clock
    // with their wake-up still ahead (a sleeper already woken by advance() no longer counts).
    bool wait_for_sleepers(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10));
    size_t sleepers() const;
    // Every sleep returns at once from now on (before the threads' state goes).
    void release_all();

private:
    size_t waiting() const;  // m_ held

    mutable std::mutex m_;
    std::condition_variable cv_;
    Duration now_{std::chrono::seconds(1000)};
    std::multiset<Duration> wakes_;  // of the threads asleep now
    bool released_ = false;
};

}  // namespace quorin::test
