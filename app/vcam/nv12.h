#pragma once
// RGBA → NV12 for the virtual camera: the picture keeps its aspect ratio, is
// scaled by nearest-neighbour sampling and centred (to the even pixel) on black.
// BT.709, limited range, computed in single precision so that every build
// gives the same bytes.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quorin {

// Where a picture lands in the frame. width and height are the scaled size;
// the luma area drawn is that size rounded down to even.
struct Nv12Placement {
    double scale = 0;
    uint32_t width = 0, height = 0;
    uint32_t x0 = 0, y0 = 0;
    bool operator==(const Nv12Placement&) const = default;
};

// None for an empty picture (the frame stays black).
std::optional<Nv12Placement> nv12_placement(uint32_t src_w, uint32_t src_h, uint32_t out_w, uint32_t out_h);

struct Nv12Sample {
    uint8_t y, u, v;
    bool operator==(const Nv12Sample&) const = default;
};
// One colour as the frame stores it.
Nv12Sample nv12_sample(uint8_t r, uint8_t g, uint8_t b);

enum class Nv12Kernel {
    scalar,
    simd,  // SSE2; the scalar code where the build has none
};

// One reused frame buffer of out_w × out_h (both even).
class Nv12Converter {
public:
    Nv12Converter(uint32_t out_w, uint32_t out_h, Nv12Kernel kernel = Nv12Kernel::simd);

    // rgba: rows packed. An empty picture, or one shorter than w·h·4 bytes, gives a black frame.
    std::span<const uint8_t> convert(std::span<const uint8_t> rgba, uint32_t w, uint32_t h);
    std::span<const uint8_t> picture() const { return picture_; }

private:
    uint32_t out_w_, out_h_;
    Nv12Kernel kernel_;
    std::vector<uint8_t> picture_;
    std::vector<uint32_t> columns_;  // source column of each output column (luma, then chroma)
    std::vector<uint8_t> gathered_;  // one row of sampled source pixels
};

}  // namespace quorin
