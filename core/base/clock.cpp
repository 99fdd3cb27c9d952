/*
 * Backs Clock with real time: now() reads the steady clock, so measured intervals ignore
 * wall-clock changes, while the unix calls read the system clock, which can jump either way.
 */
#include "core/base/clock.h"

#include <thread>

namespace quorin {
namespace {

class SystemClock final : public Clock {
public:
    TimePoint now() const override {
        // The cast fixes the tick at nanoseconds, whatever the library's steady clock uses
        // natively.
        return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
    }
    int64_t unix_ms() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    int64_t unix_ns() const override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    void sleep_for(Duration d) override { std::this_thread::sleep_for(d); }
};

}  // namespace

Clock& system_clock() {
    // Never destroyed: detached workers still read the clock while the process exits.
    static SystemClock* const c = new SystemClock;
    return *c;
}

}  // namespace quorin
