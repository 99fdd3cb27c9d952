#pragma once
// One RGB colour read out of an RGBA picture, and the colour measures the
// screen readers share. Packed form: R in bits 0-7, G in 8-15, B in 16-23.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "core/base/image.h"

namespace quorin {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

constexpr uint32_t pack_rgb(Rgb c) {
    return static_cast<uint32_t>(c.r) | static_cast<uint32_t>(c.g) << 8 | static_cast<uint32_t>(c.b) << 16;
}
constexpr Rgb unpack_rgb(uint32_t p) {
    return {static_cast<uint8_t>(p & 0xFF), static_cast<uint8_t>((p >> 8) & 0xFF), static_cast<uint8_t>((p >> 16) & 0xFF)};
}

// The caller keeps (x, y) inside the picture.
inline Rgb rgb_at(RgbaView picture, uint32_t x, uint32_t y) {
    const uint8_t* p = picture.pixel(x, y);
    return {p[0], p[1], p[2]};
}

inline bool inside_picture(RgbaView picture, int64_t x, int64_t y) {
    return x >= 0 && y >= 0 && x < static_cast<int64_t>(picture.width) && y < static_cast<int64_t>(picture.height);
}

// Largest of the three absolute channel differences.
inline int channel_distance(Rgb a, Rgb b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}
inline int channel_min(Rgb c) { return std::min({c.r, c.g, c.b}); }
inline int channel_max(Rgb c) { return std::max({c.r, c.g, c.b}); }
// Largest channel minus smallest.
inline int channel_spread(Rgb c) { return channel_max(c) - channel_min(c); }
// ⌊(3R + 6G + B) / 10⌋.
inline int brightness(Rgb c) { return (3 * c.r + 6 * c.g + c.b) / 10; }

}  // namespace quorin
