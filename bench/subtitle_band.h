#pragma once
// A new line of subtitles over a still scene, as a game shows it: only the rows
// of the default subtitle area (x 0.1-0.9, y 0.8-0.918 of a 1080p picture) change.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quorin::bench {

inline constexpr uint32_t kBandX0 = 192, kBandX1 = 1728, kBandY0 = 864, kBandY1 = 991;

// 1920 x 1080 rows of 4 bytes a pixel: `still` with the subtitle band taken from `band`.
inline std::vector<uint8_t> with_subtitle_band(std::vector<uint8_t> still, const std::vector<uint8_t>& band) {
    for (uint32_t y = kBandY0; y < kBandY1; ++y) {
        const size_t at = (size_t{y} * 1920 + kBandX0) * 4;
        std::memcpy(still.data() + at, band.data() + at, size_t{kBandX1 - kBandX0} * 4);
    }
    return still;
}

}  // namespace quorin::bench
