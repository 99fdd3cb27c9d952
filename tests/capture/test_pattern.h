#pragma once
// The picture the "My Game" test window shows: every pixel tells where it is.
#include <cstdint>

namespace quorin::test {

inline constexpr int kPatternWidth = 320;
inline constexpr int kPatternHeight = 240;

struct PatternPixel {
    uint8_t r, g, b;
};

inline PatternPixel test_pattern(int x, int y) {
    return {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(x * 3 + y * 5 + x / 256 * 100)};
}

}  // namespace quorin::test
