#pragma once
// Holds a thread of the code under test until the test opens the gate, and tells the
// test when that thread got there. Waits are bounded so a broken test fails, not hangs.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quorin::test {

class Gate {
public:
    // On the held thread: says it arrived, then waits for open().
    void pass() {
        std::unique_lock lock(m_);
        entered_ = true;
        cv_.notify_all();
        cv_.wait_for(lock, kLimit, [&] { return open_; });
    }
    // On the test's thread: false if nothing arrived in time.
    bool wait_entered() {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, kLimit, [&] { return entered_; });
    }
    void open() {
        std::lock_guard lock(m_);
        open_ = true;
        cv_.notify_all();
    }

private:
    static constexpr std::chrono::seconds kLimit{20};
    std::mutex m_;
    std::condition_variable cv_;
    bool entered_ = false, open_ = false;
};

}  // namespace quorin::test
