#pragma once
// Waits for a condition that another thread brings about (never to prove a time rule).
#include <chrono>
#include <thread>

namespace quorin::test {

template <class F>
bool eventually(F&& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

}  // namespace quorin::test
