#include "core/frames/conversions.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace quorin {
namespace {

// round(fraction * size), half away from zero, limited to 0 .. 2^32-1 (NaN and negatives give 0).
uint32_t scaled_fraction(double fraction, uint32_t size) {
    double v = std::round(fraction * static_cast<double>(size));
    if (!(v > 0)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(v);
}

uint8_t clamp_byte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

PixelRect crop_rect_from_fractions(uint32_t width, uint32_t height, const Crop& crop) {
    uint32_t x = std::min(scaled_fraction(crop.x, width), width - 1);
    uint32_t y = std::min(scaled_fraction(crop.y, height), height - 1);
    uint32_t w = std::clamp(scaled_fraction(crop.w, width), 1u, width - x);
    uint32_t h = std::clamp(scaled_fraction(crop.h, height), 1u, height - y);
    return {static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h)};
}

std::optional<CutPicture> crop_frame_pixels(std::span<const uint8_t> rgba, uint32_t width, uint32_t height,
                                            const Crop& crop) {
    if (width == 0 || height == 0 || rgba.size() / 4 / width < height) return std::nullopt;
    PixelRect r = crop_rect_from_fractions(width, height, crop);
    CutPicture out;
    out.width = static_cast<uint32_t>(r.w);
    out.height = static_cast<uint32_t>(r.h);
    out.pixels.resize(static_cast<size_t>(r.w) * r.h * 4);
    const size_t row_bytes = static_cast<size_t>(r.w) * 4;
    for (int row = 0; row < r.h; ++row) {
        const uint8_t* src = rgba.data() + (static_cast<size_t>(width) * (r.y + row) + r.x) * 4;
        std::memcpy(out.pixels.data() + row * row_bytes, src, row_bytes);
    }
    return out;
}

PreviewPicture downscale_to_max_width(std::span<const uint8_t> pixels, uint32_t width, uint32_t height,
                                      size_t row_stride, bool input_is_bgra, uint32_t max_width) {
    PreviewPicture out;
    if (width == 0 || height == 0 || row_stride < static_cast<size_t>(width) * 4) return out;
    if (pixels.size() < (static_cast<size_t>(height) - 1) * row_stride + static_cast<size_t>(width) * 4) return out;
    const uint64_t limit = std::max<uint32_t>(max_width, 1);
    const uint32_t f = static_cast<uint32_t>((width + limit - 1) / limit);
    const uint8_t* in = pixels.data();
    const int r_at = input_is_bgra ? 2 : 0, b_at = input_is_bgra ? 0 : 2;

    if (f <= 1) {
        out.width = width;
        out.height = height;
        out.pixels.resize(static_cast<size_t>(width) * height * 4);
        for (uint32_t row = 0; row < height; ++row) {
            const uint8_t* s = in + row * row_stride;
            uint8_t* d = out.pixels.data() + static_cast<size_t>(row) * width * 4;
            for (uint32_t x = 0; x < width; ++x, s += 4, d += 4) {
                d[0] = s[r_at];
                d[1] = s[1];
                d[2] = s[b_at];
                d[3] = 255;
            }
        }
        return out;
    }

    out.width = width / f;
    out.height = height / f;
    out.pixels.assign(static_cast<size_t>(out.width) * out.height * 4, 255);
    const uint32_t half = f / 2;
    for (uint32_t i = 0; i < out.height; ++i) {
        const uint8_t* row0 = in + static_cast<size_t>(f) * i * row_stride;
        const uint8_t* row1 = in + static_cast<size_t>(std::min(f * i + half, height - 1)) * row_stride;
        uint8_t* d = out.pixels.data() + static_cast<size_t>(i) * out.width * 4;
        for (uint32_t j = 0; j < out.width; ++j, d += 4) {
            const size_t x0 = static_cast<size_t>(f) * j * 4;
            const size_t x1 = static_cast<size_t>(std::min(f * j + half, width - 1)) * 4;
            uint8_t avg[3];
            for (int c = 0; c < 3; ++c)
                avg[c] = static_cast<uint8_t>((row0[x0 + c] + row0[x1 + c] + row1[x0 + c] + row1[x1 + c]) >> 2);
            d[0] = avg[r_at];
            d[1] = avg[1];
            d[2] = avg[b_at];
        }
    }
    return out;
}

PreviewPicture downscale_to_max_width(std::span<const uint8_t> pixels, uint32_t width, uint32_t height,
                                      size_t row_stride, bool input_is_bgra) {
    return downscale_to_max_width(pixels, width, height, row_stride, input_is_bgra, largest_width());
}

std::vector<uint8_t> bgra_to_yuy2(std::span<const uint8_t> bgra, uint32_t width, uint32_t height) {
    const size_t w2 = width & ~1u;
    if (bgra.size() < w2 * height * 4) return {};
    std::vector<uint8_t> out(w2 * height * 2);
    const uint8_t* s = bgra.data();
    uint8_t* d = out.data();
    for (size_t pair = 0; pair < w2 * height / 2; ++pair, s += 8, d += 4) {
        const int b0 = s[0], g0 = s[1], r0 = s[2], b1 = s[4], g1 = s[5], r1 = s[6];
        const int r = (r0 + r1) >> 1, g = (g0 + g1) >> 1, b = (b0 + b1) >> 1;
        d[0] = static_cast<uint8_t>((187 * r0 + 629 * g0 + 63 * b0 + 16896) >> 10);
        d[1] = static_cast<uint8_t>((-103 * r - 347 * g + 450 * b + 131584) >> 10);
        d[2] = static_cast<uint8_t>((187 * r1 + 629 * g1 + 63 * b1 + 16896) >> 10);
        d[3] = static_cast<uint8_t>((450 * r - 409 * g - 41 * b + 131584) >> 10);
    }
    return out;
}

std::vector<uint8_t> yuy2_to_rgba(std::span<const uint8_t> yuy2, uint32_t width, uint32_t height, YuvColor color) {
    const size_t pixels = static_cast<size_t>(width) * height;
    if (yuy2.size() < pixels * 2) return {};
    std::vector<uint8_t> out(pixels * 4, 0);

    struct Matrix { double kr, kgu, kgv, kbu; };
    const Matrix m = color.bt709 ? Matrix{1.5748, 0.1873, 0.4681, 1.8556} : Matrix{1.402, 0.3441, 0.7141, 1.772};
    const double s = color.full_range ? 1.0 : 255.0 / 224.0;
    auto fixed = [&](double base) { return static_cast<int>(std::lround(base * s * 1024.0)); };
    const int kr = fixed(m.kr), kgu = fixed(m.kgu), kgv = fixed(m.kgv), kbu = fixed(m.kbu);
    const int offset = color.full_range ? 0 : -16;
    const int luma_scale = color.full_range ? 1024 : 1192;

    const uint8_t* s_px = yuy2.data();
    uint8_t* d = out.data();
    for (size_t k = 0; k < pixels / 2; ++k, s_px += 4, d += 8) {
        const int u = s_px[1] - 128, v = s_px[3] - 128;
        const int rv = kr * v, guv = kgu * u + kgv * v, bu = kbu * u;
        for (int n = 0; n < 2; ++n) {
            const int c = (s_px[n * 2] + offset) * luma_scale;
            uint8_t* p = d + n * 4;
            p[0] = clamp_byte((c + rv + 512) >> 10);
            p[1] = clamp_byte((c - guv + 512) >> 10);
            p[2] = clamp_byte((c + bu + 512) >> 10);
            p[3] = 255;
        }
    }
    return out;
}

void bgrx_rows_to_rgba(const uint8_t* src, size_t src_stride, uint32_t width, uint32_t height, uint8_t* dst) {
    static_assert(std::endian::native == std::endian::little, "pixel words are read little-endian");
    for (uint32_t row = 0; row < height; ++row) {
        const uint8_t* s = src + row * src_stride;
        uint8_t* d = dst + static_cast<size_t>(row) * width * 4;
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t p;
            std::memcpy(&p, s + x * 4, 4);
            // little-endian B,G,R,X -> R,G,B,255
            p = 0xFF000000u | (p & 0x0000FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
            std::memcpy(d + x * 4, &p, 4);
        }
    }
}

void bgrx_to_rgba_in_place(std::span<uint8_t> pixels) {
    bgrx_rows_to_rgba(pixels.data(), pixels.size() / 4 * 4, static_cast<uint32_t>(pixels.size() / 4), 1,
                      pixels.data());
}

}  // namespace quorin
