#pragma once
// Pseudo-random bytes (xorshift32, fixed seed): pictures no compressor or
// branch predictor can shortcut, the same in every run.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorin::bench {

inline std::vector<uint8_t> noise(size_t bytes) {
    std::vector<uint8_t> v(bytes);
    uint32_t x = 2463534242u;
    for (auto& b : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    return v;
}

}  // namespace quorin::bench
