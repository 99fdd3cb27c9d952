/*
 * Turns a packed RGBA picture into an NV12 frame: a full-size luma plane, then half as many rows
 * of interleaved U and V. convert() blackens the frame, asks nv12_placement for scale and
 * position, lists the source column of each output column, then draws the luma rows and after them
 * the chroma rows. The row functions, scalar or SSE2, do the colour arithmetic on pixels already
 * sampled. The frame, column and gathered-row buffers are reused by the next convert(), so the
 * returned span shows the newest picture, and one converter must not be used from two threads at
 * once.
 */
#include "app/vcam/nv12.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorin {
namespace {

// BT.709 limited range. The sums run in this order, in float: the SIMD and
// scalar code must agree to the bit (this file is built without FMA contraction).
constexpr float kYr = 0.1826f, kYg = 0.6142f, kYb = 0.0620f;
constexpr float kUr = 0.1006f, kUg = 0.3386f, kUb = 0.4392f;
constexpr float kVr = 0.4392f, kVg = 0.3989f, kVb = 0.0403f;
constexpr uint8_t kBlackY = 16, kBlackC = 128;

// Every sum above lies in [16, 240], where (int)(x + 0.5f) is round-half-away.
inline uint8_t clamp_round(float x, int lo, int hi) {
    return static_cast<uint8_t>(std::clamp(static_cast<int>(x + 0.5f), lo, hi));
}

// The products as the formula makes them; a look-up keeps the scalar code quick.
struct Products {
    std::array<float, 256> yr, yg, yb, ur, ug, ub, vr, vg, vb;
    Products() {
        for (int i = 0; i < 256; ++i) {
            const float f = static_cast<float>(i);
            yr[i] = kYr * f, yg[i] = kYg * f, yb[i] = kYb * f;
            ur[i] = kUr * f, ug[i] = kUg * f, ub[i] = kUb * f;
            vr[i] = kVr * f, vg[i] = kVg * f, vb[i] = kVb * f;
        }
    }
};
const Products& products() {
    // Built on the first call, once even if threads race for it, and read-only afterwards.
    static const Products p;
    return p;
}

// The 16 is added right after the red product, not last: float addition rounds at each step, so
// luma4 has to group its sum the same way. White gives 46.563 + 16 + 156.621 + 15.81 = 234.994,
// stored as 235. Alpha, px[3], is not read.
inline uint8_t luma_of(const Products& t, const uint8_t* px) {
    return clamp_round(((t.yr[px[0]] + 16.0f) + t.yg[px[1]]) + t.yb[px[2]], 16, 235);
}
inline uint8_t u_of(const Products& t, const uint8_t* px) {
    return clamp_round(((128.0f - t.ur[px[0]]) - t.ug[px[1]]) + t.ub[px[2]], 16, 240);
}
inline uint8_t v_of(const Products& t, const uint8_t* px) {
    return clamp_round(((t.vr[px[0]] + 128.0f) - t.vg[px[1]]) - t.vb[px[2]], 16, 240);
}

void luma_row_scalar(const uint8_t* px, size_t n, uint8_t* out) {
    const Products& t = products();
    for (size_t i = 0; i < n; ++i) out[i] = luma_of(t, px + 4 * i);
}

void chroma_row_scalar(const uint8_t* px, size_t n, uint8_t* out) {
    const Products& t = products();
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = u_of(t, px + 4 * i);
        out[2 * i + 1] = v_of(t, px + 4 * i);
    }
}

#if defined(__SSE2__)
struct Channels {
    __m128 r, g, b;
};
// Read as 32-bit little-endian words, RGBA pixels have red in the low byte, so shifts by 0, 8 and
// 16 bits bring out red, green and blue.
inline Channels channels(const uint8_t* px) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px));
    const __m128i byte = _mm_set1_epi32(0xff);
    return {_mm_cvtepi32_ps(_mm_and_si128(v, byte)), _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, 8), byte)),
            _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, 16), byte))};
}
// Truncates after adding 0.5, as the cast in clamp_round does. _mm_cvtps_epi32 would by default
// round halves to even, making 16.5 into 16 where the scalar code gives 17.
inline __m128i rounded(__m128 x) { return _mm_cvttps_epi32(_mm_add_ps(x, _mm_set1_ps(0.5f))); }
inline __m128 mul(__m128 a, float k) { return _mm_mul_ps(a, _mm_set1_ps(k)); }

inline __m128i luma4(const uint8_t* px) {
    const Channels c = channels(px);
    const __m128 y = _mm_add_ps(_mm_add_ps(_mm_add_ps(mul(c.r, kYr), _mm_set1_ps(16.0f)), mul(c.g, kYg)), mul(c.b, kYb));
    return rounded(y);
}

// U and V of four pixels, interleaved as 16-bit U0 V0 U1 V1 U2 V2 U3 V3.
inline __m128i chroma4(const uint8_t* px) {
    const Channels c = channels(px);
    const __m128 u = _mm_add_ps(_mm_sub_ps(_mm_sub_ps(_mm_set1_ps(128.0f), mul(c.r, kUr)), mul(c.g, kUg)), mul(c.b, kUb));
    const __m128 v = _mm_sub_ps(_mm_sub_ps(_mm_add_ps(mul(c.r, kVr), _mm_set1_ps(128.0f)), mul(c.g, kVg)), mul(c.b, kVb));
    const __m128i ui = rounded(u), vi = rounded(v);
    return _mm_packs_epi32(_mm_unpacklo_epi32(ui, vi), _mm_unpackhi_epi32(ui, vi));
}

inline __m128i clamp16(__m128i v, short lo, short hi) {
    return _mm_min_epi16(_mm_max_epi16(v, _mm_set1_epi16(lo)), _mm_set1_epi16(hi));
}

void luma_row_simd(const uint8_t* px, size_t n, uint8_t* out) {
    size_t i = 0;
    // Each pass takes 16 pixels in four loads 16 bytes apart. With n = 35, two passes cover 32
    // pixels and the scalar call does the last 3, which is why both must agree exactly.
    for (; i + 16 <= n; i += 16) {
        const uint8_t* p = px + 4 * i;
        const __m128i a = clamp16(_mm_packs_epi32(luma4(p), luma4(p + 16)), 16, 235);
        const __m128i b = clamp16(_mm_packs_epi32(luma4(p + 32), luma4(p + 48)), 16, 235);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
    }
    luma_row_scalar(px + 4 * i, n - i, out + i);
}

void chroma_row_simd(const uint8_t* px, size_t n, uint8_t* out) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint8_t* p = px + 4 * i;
        const __m128i a = clamp16(chroma4(p), 16, 240);
        const __m128i b = clamp16(chroma4(p + 16), 16, 240);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_packus_epi16(a, b));
    }
    chroma_row_scalar(px + 4 * i, n - i, out + 2 * i);
}
#else
void luma_row_simd(const uint8_t* px, size_t n, uint8_t* out) { luma_row_scalar(px, n, out); }
void chroma_row_simd(const uint8_t* px, size_t n, uint8_t* out) { chroma_row_scalar(px, n, out); }
#endif

// at is a position in output pixels, measured at a pixel's centre. In a doubled picture output
// column 3 gives 3.5 / 2 = 1.75, so source column 1. The min keeps the last pixel inside when the
// scaled size was rounded up. size must not be 0, as size - 1 would wrap.
uint32_t source_index(double at, double scale, uint32_t size) {
    return static_cast<uint32_t>(std::min(at / scale, static_cast<double>(size - 1)));
}

}  // namespace

std::optional<Nv12Placement> nv12_placement(uint32_t src_w, uint32_t src_h, uint32_t out_w, uint32_t out_h) {
    if (src_w == 0 || src_h == 0) return std::nullopt;
    Nv12Placement p;
    // The smaller ratio makes the whole picture fit. 1366×768 into 1920×1080 gives a scale of
    // about 1.4056, width 1920 and height 1079; 1078 rows are drawn, and the offset (1080 - 1078)
    // / 2 = 1 is lowered to 0 to stay even.
    p.scale = std::min(static_cast<double>(out_w) / src_w, static_cast<double>(out_h) / src_h);
    p.width = std::min(static_cast<uint32_t>(std::round(src_w * p.scale)), out_w);
    p.height = std::min(static_cast<uint32_t>(std::round(src_h * p.scale)), out_h);
    p.x0 = ((out_w - (p.width & ~1u)) / 2) & ~1u;
    p.y0 = ((out_h - (p.height & ~1u)) / 2) & ~1u;
    return p;
}

Nv12Sample nv12_sample(uint8_t r, uint8_t g, uint8_t b) {
    const Products& t = products();
    const uint8_t px[4] = {r, g, b, 255};
    return {luma_of(t, px), u_of(t, px), v_of(t, px)};
}

Nv12Converter::Nv12Converter(uint32_t out_w, uint32_t out_h, Nv12Kernel kernel)
    : out_w_(out_w), out_h_(out_h), kernel_(kernel), picture_(size_t{out_w} * out_h * 3 / 2) {}

std::span<const uint8_t> Nv12Converter::convert(std::span<const uint8_t> rgba, uint32_t w, uint32_t h) {
    const size_t luma_size = size_t{out_w_} * out_h_;
    uint8_t* luma = picture_.data();
    uint8_t* chroma = luma + luma_size;
    std::memset(luma, kBlackY, luma_size);
    std::memset(chroma, kBlackC, picture_.size() - luma_size);

    std::optional<Nv12Placement> p = nv12_placement(w, h, out_w_, out_h_);
    if (!p || rgba.size() < uint64_t{w} * h * 4) return picture_;

    const bool simd = kernel_ == Nv12Kernel::simd;
    const auto luma_row = simd ? luma_row_simd : luma_row_scalar;
    const auto chroma_row = simd ? chroma_row_simd : chroma_row_scalar;
    const uint32_t cols = p->width & ~1u, rows = p->height & ~1u;
    const uint32_t chroma_cols = p->width / 2, chroma_rows = p->height / 2;

    columns_.resize(size_t{cols} + chroma_cols);
    uint32_t* luma_cols = columns_.data();
    uint32_t* chroma_src_cols = luma_cols + cols;
    // Stays true only if each output column reads the source column of the same number; luma rows
    // are then read straight from rgba without gathering.
    bool identity = cols == w;
    for (uint32_t c = 0; c < cols; ++c) {
        luma_cols[c] = source_index(c + 0.5, p->scale, w);
        identity = identity && luma_cols[c] == c;
    }
    // One source pixel stands for each 2×2 output block, taken at the block's centre without
    // averaging: at scale 1, pair 0 reads column 1 and pair 1 reads column 3.
    for (uint32_t k = 0; k < chroma_cols; ++k) chroma_src_cols[k] = source_index(2.0 * k + 1, p->scale, w);
    gathered_.resize(size_t{std::max(cols, chroma_cols)} * 4);

    // Sampled source pixels of one row, packed; the source row itself when nothing is skipped.
    auto sample_row = [&](uint32_t src_row, const uint32_t* src_cols, uint32_t n, bool whole) -> const uint8_t* {
        const uint8_t* row = rgba.data() + size_t{src_row} * w * 4;
        if (whole) return row;
        for (uint32_t i = 0; i < n; ++i) std::memcpy(&gathered_[size_t{i} * 4], row + size_t{src_cols[i]} * 4, 4);
        return gathered_.data();
    };

    // Upscaled rows repeat: a row with the same source row as the one above is a copy of it.
    uint8_t* first_out = luma + size_t{p->y0} * out_w_ + p->x0;
    // No source row can have this number, so the first row is computed, not copied from the line
    // above the picture.
    uint32_t last_src = UINT32_MAX;
    for (uint32_t r = 0; r < rows; ++r) {
        uint8_t* out = first_out + size_t{r} * out_w_;
        const uint32_t sy = source_index(r + 0.5, p->scale, h);
        if (sy == last_src) std::memcpy(out, out - out_w_, cols);
        else luma_row(sample_row(sy, luma_cols, cols, identity), cols, out);
        last_src = sy;
    }

    // A chroma row holds out_w_ / 2 pairs of two bytes, so its pitch equals the luma pitch. y0 is
    // halved but x0 is not; being even, x0 lands on a U byte.
    first_out = chroma + size_t{p->y0 / 2} * out_w_ + p->x0;
    last_src = UINT32_MAX;
    for (uint32_t j = 0; j < chroma_rows; ++j) {
        uint8_t* out = first_out + size_t{j} * out_w_;
        const uint32_t sy = source_index(2.0 * j + 1, p->scale, h);
        if (sy == last_src) std::memcpy(out, out - out_w_, size_t{chroma_cols} * 2);
        else chroma_row(sample_row(sy, chroma_src_cols, chroma_cols, false), chroma_cols, out);
        last_src = sy;
    }
    return picture_;
}

}  // namespace quorin
