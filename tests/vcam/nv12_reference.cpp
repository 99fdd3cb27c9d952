/*
 * Builds the expected NV12 frame by going over the output samples and looking up the source pixel
 * each one shows. The frame starts black, the picture is fitted and centred in it, luma is filled
 * first and then the interleaved chroma plane, both through reference_sample. busy_picture
 * supplies repeatable input for the comparison.
 */
#include "tests/vcam/nv12_reference.h"

#include <algorithm>
#include <cmath>

namespace quorin::test {
namespace {

uint8_t clamped(float v, int lo, int hi) { return static_cast<uint8_t>(std::clamp(static_cast<int>(std::round(v)), lo, hi)); }

}  // namespace

Nv12Sample reference_sample(uint8_t r, uint8_t g, uint8_t b) {
    const float R = r, G = g, B = b;
    // The order of the additions is part of the reference: float sums round at each step, so
    // regrouping the terms could move a value that lies near a half.
    return {clamped(((0.1826f * R + 16) + 0.6142f * G) + 0.0620f * B, 16, 235),
            clamped(((-0.1006f * R + 128) - 0.3386f * G) + 0.4392f * B, 16, 240),
            clamped(((0.4392f * R + 128) - 0.3989f * G) - 0.0403f * B, 16, 240)};
}

std::vector<uint8_t> reference_nv12(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h, uint32_t out_w,
                                    uint32_t out_h) {
    std::vector<uint8_t> out(size_t{out_w} * out_h, 16);
    out.resize(size_t{out_w} * out_h * 3 / 2, 128);
    // Zero sizes must leave here, before the divisions by w and h below.
    if (w == 0 || h == 0 || rgba.size() < size_t{w} * h * 4) return out;

    const double s = std::min(double(out_w) / w, double(out_h) / h);
    const long W = std::min<long>(std::lround(w * s), out_w), H = std::min<long>(std::lround(h * s), out_h);
    const long W2 = W / 2 * 2, H2 = H / 2 * 2;
    // Dividing by 2 twice and doubling keeps the offsets even, so the picture starts on a chroma
    // pair. For 7 × 1080, W2 is 6 and (1920 - 6) / 2 = 957 becomes 956.
    const long x0 = (out_w - W2) / 2 / 2 * 2, y0 = (out_h - H2) / 2 / 2 * 2;
    auto src = [&](double at, uint32_t size) { return std::min<long>(long(std::trunc(at / s)), long(size) - 1); };
    auto pixel = [&](long row, long col) { return &rgba[(size_t(row) * w + size_t(col)) * 4]; };

    for (long y = 0; y < long(out_h); ++y)
        for (long x = 0; x < long(out_w); ++x) {
            const long r = y - y0, c = x - x0;
            if (r < 0 || r >= H2 || c < 0 || c >= W2) continue;
            const uint8_t* p = pixel(src(r + 0.5, h), src(c + 0.5, w));
            out[size_t(y) * out_w + x] = reference_sample(p[0], p[1], p[2]).y;
        }

    const size_t chroma = size_t{out_w} * out_h;
    for (long row = 0; row < long(out_h / 2); ++row)
        for (long pair = 0; pair < long(out_w / 2); ++pair) {
            const long j = row - y0 / 2, k = pair - x0 / 2;
            if (j < 0 || j >= H / 2 || k < 0 || k >= W / 2) continue;
            // 2j + 1 is the centre of a 2 × 2 luma block, where luma rows use r + 0.5.
            const uint8_t* p = pixel(src(2.0 * j + 1, h), src(2.0 * k + 1, w));
            const Nv12Sample c = reference_sample(p[0], p[1], p[2]);
            out[chroma + size_t(row) * out_w + 2 * pair] = c.u;
            out[chroma + size_t(row) * out_w + 2 * pair + 1] = c.v;
        }
    return out;
}

std::vector<uint8_t> busy_picture(uint32_t w, uint32_t h, uint32_t seed) {
    std::vector<uint8_t> px(size_t{w} * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t{y} * w + x) * 4];
            p[0] = uint8_t(x * 31 + y * 17 + seed);
            p[1] = uint8_t((x * 7) ^ (y * 13) ^ seed);
            p[2] = uint8_t(x * 5 + y * 11 + x * y + seed * 3);
            p[3] = 255;
        }
    return px;
}

}  // namespace quorin::test
