#pragma once
// The rectangle argument of the frame host functions (frame pixels, passed as
// JSON text) and the ways those functions turn it into pixels.
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorin {

struct PxRect {
    double x = 0, y = 0, w = 0, h = 0;
    bool operator==(const PxRect&) const = default;
};

// {x, y, w, h} (keys in any order, exact case, others skipped, none twice, all
// four numbers) or [x, y, w, h]; one value, white space around it. Anything
// else is none: the host function then gives its empty answer.
std::optional<PxRect> read_px_rect(std::string_view text);

// Columns x0 <= x < x1, rows y0 <= y < y1.
struct PixelSpan {
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    uint32_t width() const { return empty() ? 0 : x1 - x0; }
    uint32_t height() const { return empty() ? 0 : y1 - y0; }
    bool operator==(const PixelSpan&) const = default;
};

// The rectangle cut at the frame's edges (edges floored, sums in doubles); a
// negative width or height gives an empty span.
PixelSpan clipped_span(const PxRect& r, uint32_t frame_w, uint32_t frame_h);
// The same for the rectangle widened by `by` pixels on every side.
PixelSpan widened_span(const PxRect& r, double by, uint32_t frame_w, uint32_t frame_h);

// A coordinate as a whole pixel: negative (or NaN) 0, fractions dropped,
// capped at 4294967295. Not clipped to the frame.
uint32_t whole_pixel(double v);
struct WholeRect {
    uint32_t x = 0, y = 0, w = 0, h = 0;
    bool operator==(const WholeRect&) const = default;
};
WholeRect whole_rect(const PxRect& r);
// The corner pixels (x, y) and (x + w - 1, y + h - 1), each a whole pixel.
struct PixelCorners {
    uint32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const PixelCorners&) const = default;
};
PixelCorners corner_pixels(const PxRect& r);

// The rectangle as fractions of the frame, not clipped.
struct FrameFractions {
    double x = 0, y = 0, w = 0, h = 0;
    bool operator==(const FrameFractions&) const = default;
};
FrameFractions frame_fractions(const PxRect& r, uint32_t frame_w, uint32_t frame_h);

}  // namespace quorin
