#include "core/pagescript/page_images.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <iterator>

#include "core/base/base64.h"
#include "core/base/crypto.h"
#include "core/base/picture_header.h"
#include "core/base/simd.h"
#include "core/base/json.h"
#include "core/base/unicode.h"
#include "core/pagescript/measure_memo.h"

namespace quorin {
namespace {

constexpr uint64_t kSearchWorkPerStep = 30'000'000;

std::shared_ptr<const PageImage> decode_page_image(std::string key, std::string_view bytes) {
    const std::optional<PictureSize> size = picture_file_size(bytes);
    if (!size || size->width == 0 || size->height == 0 || size->width > kMaxPageImageSide ||
        size->height > kMaxPageImageSide)
        return nullptr;
    Result<RgbaImage> picture = decode_image(bytes);
    if (!picture || picture->empty()) return nullptr;
    auto image = std::make_shared<PageImage>();
    image->key = std::move(key);
    image->width = static_cast<uint32_t>(picture->width());
    image->height = static_cast<uint32_t>(picture->height());
    image->levels.resize(size_t{image->width} * image->height);
    const uint8_t* p = picture->data();
    for (uint8_t& level : image->levels) {
        const double luma = 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
        level = static_cast<uint8_t>(std::lround(std::min(luma, 255.0)));
        p += 4;
    }
    return image;
}

uint64_t ceil_sqrt(uint64_t q) {
    uint64_t s = static_cast<uint64_t>(std::sqrt(static_cast<double>(q)));
    while (s * s < q) ++s;
    while (s > 0 && (s - 1) * (s - 1) >= q) --s;
    return s;
}

uint64_t template_side(uint32_t side, double scale) {
    const double v = std::round(static_cast<double>(side) * scale);
    return v < 1 ? 1 : static_cast<uint64_t>(v);
}

}  // namespace

std::string PageImageList::add(std::string_view base64_text) {
    if (base64_text.size() > kMaxPageImageText) return {};
    const std::optional<std::string> bytes = base64_decode(trim(base64_text));
    if (!bytes) return {};
    std::string key = sha256_hex(*bytes);
    {
        std::lock_guard hold(lock_);
        for (const auto& e : entries_)
            if (e.first == key) return key;
        if (entries_.size() >= kMaxPageImages) return {};
    }
    std::shared_ptr<const PageImage> image = decode_page_image(key, *bytes);
    if (!image) return {};
    std::lock_guard hold(lock_);
    for (const auto& e : entries_)
        if (e.first == key) return key;
    if (entries_.size() >= kMaxPageImages) return {};
    entries_.emplace_back(key, std::move(image));
    return key;
}

std::shared_ptr<const PageImage> PageImageList::find(std::string_view key) const {
    std::lock_guard hold(lock_);
    for (const auto& e : entries_)
        if (e.first == key) return e.second;
    return nullptr;
}

size_t PageImageList::size() const {
    std::lock_guard hold(lock_);
    return entries_.size();
}

uint64_t template_search_step(uint64_t span_w, uint64_t span_h, uint64_t tw, uint64_t th, uint32_t script_step) {
    // In 64 bits: a full frame searched for a large template overflows 32.
    const uint64_t work = (span_w - tw + 1) * (span_h - th + 1) * tw * th;
    return std::max<uint64_t>({ceil_sqrt(work / kSearchWorkPerStep), script_step, 1});
}

namespace {

// The sum of the template times the picture window under it. Template rows
// are padded with zeros to a multiple of 8 (`tw`), so that no row ends in a
// chain of single products; the picture has 8 spare values at its end. SSE2
// multiplies eight at a time into two independent sums.
#if defined(QUORIN_AVX2)
// The same sums eight at a time in one register: its lower half holds the
// first SSE2 sum's lanes, its upper half the second's, so both give one answer.
QUORIN_AVX2 float window_dot_avx2(const float* window, uint64_t stride, const float* tpl, uint64_t tw, uint64_t th) {
    __m256 acc = _mm256_setzero_ps();
    for (uint64_t r = 0; r < th; ++r) {
        const float* v = window + r * stride;
        const float* t = tpl + r * tw;
        for (uint64_t c = 0; c < tw; c += 8)
            acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_loadu_ps(v + c), _mm256_loadu_ps(t + c)));
    }
    const __m128 sum = _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, sum);
    _mm256_zeroupper();
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

// `window_dot_avx2` of four windows of one row at once (dx[k] from `window`),
// each in a register of its own with the same operations in the same order,
// so the same sums: one sum alone waits on each of its additions.
QUORIN_AVX2 void window_dots_avx2(const float* window, const uint64_t* dx, uint64_t stride, const float* tpl,
                                  uint64_t tw, uint64_t th, float* out) {
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    const float *w0 = window + dx[0], *w1 = window + dx[1], *w2 = window + dx[2], *w3 = window + dx[3];
    for (uint64_t r = 0; r < th; ++r) {
        const uint64_t at = r * stride;
        const float* t = tpl + r * tw;
        for (uint64_t c = 0; c < tw; c += 8) {
            const __m256 tc = _mm256_loadu_ps(t + c);
            a0 = _mm256_add_ps(a0, _mm256_mul_ps(_mm256_loadu_ps(w0 + at + c), tc));
            a1 = _mm256_add_ps(a1, _mm256_mul_ps(_mm256_loadu_ps(w1 + at + c), tc));
            a2 = _mm256_add_ps(a2, _mm256_mul_ps(_mm256_loadu_ps(w2 + at + c), tc));
            a3 = _mm256_add_ps(a3, _mm256_mul_ps(_mm256_loadu_ps(w3 + at + c), tc));
        }
    }
    const __m256 acc[4] = {a0, a1, a2, a3};
    for (int k = 0; k < 4; ++k) {
        const __m128 sum = _mm_add_ps(_mm256_castps256_ps128(acc[k]), _mm256_extractf128_ps(acc[k], 1));
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, sum);
        out[k] = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    }
    _mm256_zeroupper();
}
#endif

float window_dot(const float* window, uint64_t stride, const float* tpl, uint64_t tw, uint64_t th);

// window_dot of the windows at dx[0..n) of one row (`window` its first),
// four at a time where the processor has AVX2.
void window_dots(const float* window, const uint64_t* dx, size_t n, uint64_t stride, const float* tpl, uint64_t tw,
                 uint64_t th, float* out) {
    size_t k = 0;
#if defined(QUORIN_AVX2)
    if (cpu_has_avx2())
        for (; k + 4 <= n; k += 4) window_dots_avx2(window, dx + k, stride, tpl, tw, th, out + k);
#endif
    for (; k < n; ++k) out[k] = window_dot(window + dx[k], stride, tpl, tw, th);
}

float window_dot(const float* window, uint64_t stride, const float* tpl, uint64_t tw, uint64_t th) {
#if defined(QUORIN_AVX2)
    if (cpu_has_avx2()) return window_dot_avx2(window, stride, tpl, tw, th);
#endif
#if defined(__SSE2__)
    __m128 a = _mm_setzero_ps(), b = _mm_setzero_ps();
    for (uint64_t r = 0; r < th; ++r) {
        const float* v = window + r * stride;
        const float* t = tpl + r * tw;
        for (uint64_t c = 0; c < tw; c += 8) {
            a = _mm_add_ps(a, _mm_mul_ps(_mm_loadu_ps(v + c), _mm_loadu_ps(t + c)));
            b = _mm_add_ps(b, _mm_mul_ps(_mm_loadu_ps(v + c + 4), _mm_loadu_ps(t + c + 4)));
        }
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, _mm_add_ps(a, b));
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
#else
    float sums[8] = {};
    for (uint64_t r = 0; r < th; ++r) {
        const float* v = window + r * stride;
        const float* t = tpl + r * tw;
        for (uint64_t c = 0; c < tw; c += 8)
            for (int k = 0; k < 8; ++k) sums[k] += v[c + k] * t[c + k];
    }
    return ((sums[0] + sums[1]) + (sums[2] + sums[3])) + ((sums[4] + sums[5]) + (sums[6] + sums[7]));
#endif
}

// The span's grey levels with summed tables of the levels and of their squares
// (above and left of each corner), so that any box's mean and spread cost four
// look-ups each. Buffers kept by the thread: fresh large allocations cost a
// page fault per page, more than the search itself on a small span.
struct SpanLevels {
    uint64_t cw = 0, ch = 0, sw = 0;
    std::vector<float> levels;  // 8 spare values at the end for the padded template rows
    std::vector<double> sums, squares;

    double box(const std::vector<double>& t, uint64_t x, uint64_t y, uint64_t w, uint64_t h) const {
        return t[(y + h) * sw + x + w] - t[y * sw + x + w] - t[(y + h) * sw + x] + t[y * sw + x];
    }
};

void read_span_levels(RgbaView frame, PixelSpan span, SpanLevels& out) {
    out.cw = span.width(), out.ch = span.height(), out.sw = out.cw + 1;
    out.levels.assign(out.cw * out.ch + 8, 0.0f);
    out.sums.assign(out.sw * (out.ch + 1), 0.0);
    out.squares.assign(out.sw * (out.ch + 1), 0.0);
    size_t i = 0;
    for (uint32_t y = span.y0; y < span.y1; ++y) {
        const uint64_t row = y - span.y0 + 1;
        double line = 0, line2 = 0;
        for (uint32_t x = span.x0; x < span.x1; ++x) {
            const uint8_t* p = frame.pixel(x, y);
            const float v = (0.3f * p[0] + 0.6f * p[1]) + 0.1f * p[2];
            out.levels[i++] = v;
            line += v;
            line2 += static_cast<double>(v) * v;
            const uint64_t at = row * out.sw + (x - span.x0 + 1);
            out.sums[at] = out.sums[at - out.sw] + line;
            out.squares[at] = out.squares[at - out.sw] + line2;
        }
    }
}

// The same levels as whole numbers for bounding scores: g = 3R + 6G + B is ten
// times the level to within kProxyError (the single-precision rounding of its
// three products and two sums; 3.1e-5 at most over all colours), so that box
// sums of g and g^2 are exact and a window's spread needs no allowance for
// the rounding of summed tables. The sums wrap at 2^32: a box that sums to
// less comes out exact. Built first; the levels above only once a window has
// to be scored exactly.
constexpr double kProxyError = 0x1p-12;

struct SpanProxies {
    uint64_t cw = 0, ch = 0, sw = 0;
    uint64_t total = 0;  // of g over the span
    std::vector<uint32_t> sums;
    std::vector<uint64_t> squares;

    uint32_t box(uint64_t x, uint64_t y, uint64_t w, uint64_t h) const {
        return sums[(y + h) * sw + x + w] - sums[y * sw + x + w] - sums[(y + h) * sw + x] + sums[y * sw + x];
    }
    uint64_t box_squares(uint64_t x, uint64_t y, uint64_t w, uint64_t h) const {
        return squares[(y + h) * sw + x + w] - squares[y * sw + x + w] - squares[(y + h) * sw + x] +
               squares[y * sw + x];
    }
};

#if defined(QUORIN_AVX2)
// The SSE2 pass of `read_span_proxies` eight pixels at a time: each half as
// a four of that pass, the lower half's sums then added to the upper's. From
// x = 1 of a table row (`sum`, `square`, the row above `sw` entries before)
// while eight fit in cw; answers where it stopped, with the row's sums so far
// in every lane of `carry` and `carry2`.
QUORIN_AVX2 uint64_t proxy_row_avx2(const uint8_t* p, const uint8_t* next, uint64_t cw, uint64_t sw, uint32_t* sum,
                                    uint64_t* square, __m128i& carry_out, __m128i& carry2_out) {
    const __m256i weights = _mm256_setr_epi16(3, 6, 1, 0, 3, 6, 1, 0, 3, 6, 1, 0, 3, 6, 1, 0), zero = _mm256_setzero_si256();
    __m256i carry = zero, carry2 = zero;
    uint64_t x = 1;
    for (; x + 7 <= cw; x += 8, p += 32, next += 32) {
        _mm_prefetch(reinterpret_cast<const char*>(next), _MM_HINT_T0);
        const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi8(px, zero), weights);  // pixels 0, 1 | 4, 5
        const __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi8(px, zero), weights);  // pixels 2, 3 | 6, 7
        const __m256i g = _mm256_add_epi32(
            _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(lo), _mm256_castsi256_ps(hi), _MM_SHUFFLE(2, 0, 2, 0))),
            _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(lo), _mm256_castsi256_ps(hi), _MM_SHUFFLE(3, 1, 3, 1))));
        __m256i local = _mm256_add_epi32(g, _mm256_slli_si256(g, 4));
        local = _mm256_add_epi32(local, _mm256_slli_si256(local, 8));
        // The lower four's sum into every lane of the upper half.
        const __m256i last = _mm256_shuffle_epi32(local, _MM_SHUFFLE(3, 3, 3, 3));
        local = _mm256_add_epi32(local, _mm256_permute2x128_si256(last, last, 0x08));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sum + x),
                            _mm256_add_epi32(_mm256_add_epi32(local, carry),
                                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sum + x - sw))));
        carry = _mm256_add_epi32(carry, _mm256_permutevar8x32_epi32(local, _mm256_set1_epi32(7)));
        // g^2 as 64-bit lanes: per half 0, 1 and 2, 3 of its four.
        const __m256i even = _mm256_mul_epu32(g, g);
        const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(g, 32), _mm256_srli_epi64(g, 32));
        const __m256i s01 = _mm256_unpacklo_epi64(even, odd), s23 = _mm256_unpackhi_epi64(even, odd);
        __m256i local01 = _mm256_add_epi64(s01, _mm256_slli_si256(s01, 8));
        __m256i local23 = _mm256_add_epi64(_mm256_add_epi64(s23, _mm256_slli_si256(s23, 8)),
                                           _mm256_unpackhi_epi64(local01, local01));
        const __m256i four = _mm256_unpackhi_epi64(local23, local23);
        const __m256i lower = _mm256_permute2x128_si256(four, four, 0x08);
        local01 = _mm256_add_epi64(_mm256_add_epi64(local01, lower), carry2);
        local23 = _mm256_add_epi64(_mm256_add_epi64(local23, lower), carry2);
        carry2 = _mm256_permute4x64_epi64(local23, _MM_SHUFFLE(3, 3, 3, 3));
        const __m256i first = _mm256_permute2x128_si256(local01, local23, 0x20);   // pixels 0 .. 3
        const __m256i second = _mm256_permute2x128_si256(local01, local23, 0x31);  // pixels 4 .. 7
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(square + x),
                            _mm256_add_epi64(first, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(square + x - sw))));
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(square + x + 4),
            _mm256_add_epi64(second, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(square + x + 4 - sw))));
    }
    carry_out = _mm256_castsi256_si128(carry);
    carry2_out = _mm256_castsi256_si128(carry2);
    _mm256_zeroupper();
    return x;
}
#endif

void read_span_proxies(RgbaView frame, PixelSpan span, SpanProxies& out) {
    out.cw = span.width(), out.ch = span.height(), out.sw = out.cw + 1;
    out.sums.resize(out.sw * (out.ch + 1));
    out.squares.resize(out.sw * (out.ch + 1));
    std::fill_n(out.sums.begin(), out.sw, 0u);
    std::fill_n(out.squares.begin(), out.sw, uint64_t{0});
    uint64_t total = 0;
    for (uint64_t row = 1; row <= out.ch; ++row) {
        const uint8_t* p = frame.pixel(span.x0, static_cast<uint32_t>(span.y0 + row - 1));
        uint32_t* sum = &out.sums[row * out.sw];
        uint64_t* square = &out.squares[row * out.sw];
        sum[0] = 0, square[0] = 0;
        uint32_t line = 0;
        uint64_t line2 = 0;
        uint64_t x = 1;
#if defined(__SSE2__)
        // Four pixels at a time: g as 32-bit lanes (3R + 6G, B + 0 A by
        // multiply-adds of 16-bit channels), the running sums over the row by
        // shifted adds, then the row above added.
        const __m128i weights = _mm_setr_epi16(3, 6, 1, 0, 3, 6, 1, 0), zero = _mm_setzero_si128();
        __m128i carry = _mm_setzero_si128(), carry2 = _mm_setzero_si128();
        // The span's next row is asked for from memory while this one is
        // summed: a frame's rows are far apart, and a new picture is not in
        // the cache.
        const uint8_t* next = row < out.ch ? frame.pixel(span.x0, static_cast<uint32_t>(span.y0 + row)) : p;
#if defined(QUORIN_AVX2)
        if (cpu_has_avx2()) {
            x = proxy_row_avx2(p, next, out.cw, out.sw, sum, square, carry, carry2);
            p += (x - 1) * 4, next += (x - 1) * 4;
        }
#endif
        for (; x + 3 <= out.cw; x += 4, p += 16, next += 16) {
            _mm_prefetch(reinterpret_cast<const char*>(next), _MM_HINT_T0);
            const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi8(px, zero), weights);  // pixels 0, 1
            const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi8(px, zero), weights);  // pixels 2, 3
            const __m128i g = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(lo), _mm_castsi128_ps(hi),
                                                                            _MM_SHUFFLE(2, 0, 2, 0))),
                                            _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(lo), _mm_castsi128_ps(hi),
                                                                            _MM_SHUFFLE(3, 1, 3, 1))));
            __m128i run = _mm_add_epi32(g, _mm_slli_si128(g, 4));
            run = _mm_add_epi32(_mm_add_epi32(run, _mm_slli_si128(run, 8)), carry);
            carry = _mm_shuffle_epi32(run, _MM_SHUFFLE(3, 3, 3, 3));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(sum + x),
                             _mm_add_epi32(run, _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + x - out.sw))));
            // g^2 of lanes 0, 2 and 1, 3 as 64-bit products, put back in order.
            const __m128i even = _mm_mul_epu32(g, g), odd = _mm_mul_epu32(_mm_srli_epi64(g, 32), _mm_srli_epi64(g, 32));
            const __m128i s01 = _mm_unpacklo_epi64(even, odd), s23 = _mm_unpackhi_epi64(even, odd);
            const __m128i run01 = _mm_add_epi64(_mm_add_epi64(s01, _mm_slli_si128(s01, 8)), carry2);
            const __m128i last01 = _mm_unpackhi_epi64(run01, run01);
            const __m128i run23 = _mm_add_epi64(_mm_add_epi64(s23, _mm_slli_si128(s23, 8)), last01);
            carry2 = _mm_unpackhi_epi64(run23, run23);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(square + x),
                             _mm_add_epi64(run01, _mm_loadu_si128(reinterpret_cast<const __m128i*>(square + x - out.sw))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(square + x + 2),
                             _mm_add_epi64(run23,
                                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(square + x + 2 - out.sw))));
        }
        line = static_cast<uint32_t>(_mm_cvtsi128_si32(carry));
        line2 = static_cast<uint64_t>(_mm_cvtsi128_si64(carry2));
#endif
        for (; x <= out.cw; ++x, p += 4) {
            const uint32_t g = 3u * p[0] + 6u * p[1] + p[2];
            line += g;
            line2 += uint64_t{g} * g;
            sum[x] = sum[x - out.sw] + line;
            square[x] = square[x - out.sw] + line2;
        }
        total += line;
    }
    out.total = total;
}

// A block of a template as the bounds of `ProxyBound` see it, and the
// template cut into such blocks.
struct TemplateBlock {
    uint64_t x = 0, y = 0, w = 0, h = 0;
    double n = 0, mean = 0, spread = 0;
};
struct BlockPartition {
    std::vector<TemplateBlock> blocks;
    double spread_norm = 0;  // the root of the blocks' spreads squared, rounded up
    // In proxy units: the blocks' means are rounded, so t - mean does not
    // sum to exactly 0 over a block, and a block's proxies are at most
    // 2550 each.
    double slack = 0;
    double magnitude = 0;  // the largest the sum of |m_b S_b| + r_b e_b can be
};

// The template as two values, t = c + a k + r with k 1 on some pixels and 0
// on the rest: its product with a window's proxies g is then c S + a K plus
// that of the rest, at most |r| times the proxies' spread about their mean
// plus the mean times the rest's sum (folded into `c`). K is the proxies'
// sum over the pixels where k is 1, exact in whole numbers from the summed
// table at the corners of that shape (`plus` added, `minus` taken off, a
// corner of weight 2 twice), so a window costs one addition a corner. Over
// noise a shape close to the template (`rest` a small share of its norm)
// rules out almost every window, which the blocks' spreads cannot: their
// bound is as large as a block is uneven.
struct ShapePattern {
    bool usable = false;
    float a = 0, c = 0;      // c with the rest's sum over n, rounded up
    float rest = 0;          // at least |r| (1 + 2^-20), for the single-precision root of the spread
    double rest_exact = 0;   // at least |r|
    double magnitude = 0;    // the most |a| K + |c| S + rest g can be
    struct Corner {
        uint32_t x, y;
    };
    std::vector<Corner> plus, minus;
};

// The picture at one scale, less its mean, rows padded with zeros to
// `padded`, with what the bounds need of it.
struct ScaledTemplate {
    uint64_t tw = 0, th = 0, padded = 0;
    float n = 0, tn = 0;
    std::vector<float> levels;  // tw x th, unpadded
    std::vector<float> rows;    // padded x th
    double norm = 0;            // of the levels, in double precision
    BlockPartition coarse, fine;  // 2 x 2 and 4 x 4 blocks
    // A shape of few corners tried on every window once the coarse bound
    // fails, and a closer one for the windows that one leaves.
    ShapePattern rough, close;
};

// The shapes k of `ShapePattern` tried: square cells of `cell` pixels (the
// first `offset` wide where offset > 0) taken whole where their mean level
// reaches a threshold, the threshold the one whose least-squares fit leaves
// the smallest rest. Of those whose rest is at most `share` of the norm, the
// one of fewest corners, not more than `max_corners`.
ShapePattern shape_pattern(const ScaledTemplate& t, double share, size_t max_corners) {
    const uint64_t tw = t.tw, th = t.th;
    const double n = static_cast<double>(tw * th);
    double total = 0, total2 = 0;
    for (float v : t.levels) total += v, total2 += static_cast<double>(v) * v;
    const double spread2 = total2 - total * total / n;
    struct Choice {
        size_t corners = SIZE_MAX;
        double rest = 0;
        std::vector<uint8_t> k;
    } best;
    std::vector<uint64_t> edges_x, edges_y;
    struct Cell {
        double mean, sum, count;
        uint64_t x0, x1, y0, y1;
    };
    std::vector<Cell> cells;
    std::vector<uint8_t> k(tw * th);
    for (uint64_t cell = 1; cell <= 6 && cell <= std::min(tw, th); ++cell)
        for (uint64_t offset = 0; offset < cell; ++offset) {
            auto edges = [&](uint64_t side, std::vector<uint64_t>& e) {
                e.assign(1, 0);
                for (uint64_t at = offset ? offset : cell; at < side; at += cell) e.push_back(at);
                e.push_back(side);
            };
            edges(tw, edges_x), edges(th, edges_y);
            cells.clear();
            for (size_t j = 0; j + 1 < edges_y.size(); ++j)
                for (size_t i = 0; i + 1 < edges_x.size(); ++i) {
                    Cell c{0, 0, 0, edges_x[i], edges_x[i + 1], edges_y[j], edges_y[j + 1]};
                    for (uint64_t y = c.y0; y < c.y1; ++y)
                        for (uint64_t x = c.x0; x < c.x1; ++x) c.sum += t.levels[y * tw + x];
                    c.count = static_cast<double>((c.x1 - c.x0) * (c.y1 - c.y0));
                    c.mean = c.sum / c.count;
                    cells.push_back(c);
                }
            std::sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) { return a.mean > b.mean; });
            // The cells from the brightest down: the fit's rest for k = 1 on
            // the first i of them.
            double ones = 0, sum = 0, least = spread2;
            size_t cut = 0;
            for (size_t i = 0; i + 1 < cells.size(); ++i) {
                ones += cells[i].count, sum += cells[i].sum;
                if (cells[i + 1].mean == cells[i].mean) continue;
                const double kk = ones - ones * ones / n, tk = sum - ones * total / n;
                const double rest = spread2 - tk * tk / kk;
                if (rest < least) least = rest, cut = i + 1;
            }
            if (cut == 0 || least > share * share * spread2) continue;
            std::fill(k.begin(), k.end(), uint8_t{0});
            for (size_t i = 0; i < cut; ++i)
                for (uint64_t y = cells[i].y0; y < cells[i].y1; ++y)
                    std::fill_n(&k[y * tw + cells[i].x0], cells[i].x1 - cells[i].x0, uint8_t{1});
            size_t corners = 0;
            auto at = [&](uint64_t y, uint64_t x) -> int { return y && x && y <= th && x <= tw ? k[(y - 1) * tw + x - 1] : 0; };
            for (uint64_t y = 0; y <= th; ++y)
                for (uint64_t x = 0; x <= tw; ++x)
                    corners += static_cast<size_t>(std::abs(at(y, x) - at(y, x + 1) - at(y + 1, x) + at(y + 1, x + 1)));
            if (corners < best.corners || (corners == best.corners && least < best.rest))
                best = Choice{corners, least, k};
        }
    ShapePattern p;
    if (best.corners > max_corners) return p;
    // The fit again in the single-precision values the search uses, and the
    // rest from those, every rounding leaning the safe way.
    double ones = 0, sum = 0;
    for (size_t i = 0; i < best.k.size(); ++i)
        if (best.k[i]) ones += 1, sum += t.levels[i];
    const double kk = ones - ones * ones / n, tk = sum - ones * total / n;
    const double a = tk / kk, c = (total - a * ones) / n;
    p.a = static_cast<float>(a), p.c = static_cast<float>(c);
    double rest2 = 0, rest_sum = 0, rest_abs = 0, largest = 0;
    for (size_t i = 0; i < best.k.size(); ++i) {
        const double r = t.levels[i] - static_cast<double>(p.c) - (best.k[i] ? static_cast<double>(p.a) : 0.0);
        rest2 += r * r, rest_sum += r, rest_abs += std::abs(r);
        largest = std::max(largest, static_cast<double>(std::abs(t.levels[i])));
    }
    const double each = 0x1p-48 * (largest + std::abs(p.c) + std::abs(p.a));  // a rest's own rounding, and more
    // A sum of n values in double precision is within n 2^-53 of their sizes' sum.
    const double sum_rounding = 1 + n * 0x1p-50;
    p.rest_exact = (std::sqrt(rest2 * sum_rounding) * (1 + 0x1p-50) + n * each) * (1 + 0x1p-40);
    const double rest_sum_up = rest_sum + rest_abs * n * 0x1p-50 + n * each;
    const double c_up = static_cast<double>(p.c) + rest_sum_up / n + std::abs(rest_sum_up / n) * 0x1p-40;
    p.c = std::nextafter(static_cast<float>(c_up), INFINITY);
    p.rest = std::nextafter(static_cast<float>(p.rest_exact * (1 + 0x1p-20)), INFINITY);
    p.magnitude = std::abs(static_cast<double>(p.a)) * ones * 2550 + std::abs(static_cast<double>(p.c)) * n * 2550 +
                  static_cast<double>(p.rest) * std::sqrt(n) * 1275 * 1.01;
    auto at = [&](uint64_t y, uint64_t x) -> int {
        return y && x && y <= th && x <= tw ? best.k[(y - 1) * tw + x - 1] : 0;
    };
    for (uint64_t y = 0; y <= th; ++y)
        for (uint64_t x = 0; x <= tw; ++x) {
            // The weight of summed-table entry (y, x) in K.
            const int w = at(y, x) - at(y, x + 1) - at(y + 1, x) + at(y + 1, x + 1);
            for (int i = 0; i < std::abs(w); ++i)
                (w > 0 ? p.plus : p.minus).push_back({static_cast<uint32_t>(x), static_cast<uint32_t>(y)});
        }
    p.usable = true;
    return p;
}

BlockPartition block_partition(const ScaledTemplate& t, uint64_t side) {
    using Block = TemplateBlock;
    BlockPartition p;
    const uint64_t nbx = std::min<uint64_t>(side, t.tw), nby = std::min<uint64_t>(side, t.th);
    double norm2 = 0;
    for (uint64_t j = 0; j < nby; ++j)
        for (uint64_t i = 0; i < nbx; ++i) {
            Block b;
            b.x = i * t.tw / nbx, b.y = j * t.th / nby;
            b.w = (i + 1) * t.tw / nbx - b.x, b.h = (j + 1) * t.th / nby - b.y;
            b.n = static_cast<double>(b.w * b.h);
            double sum = 0;
            for (uint64_t r = b.y; r < b.y + b.h; ++r)
                for (uint64_t c = b.x; c < b.x + b.w; ++c) sum += t.levels[r * t.tw + c];
            b.mean = sum / b.n;
            double off = 0, spread = 0;
            for (uint64_t r = b.y; r < b.y + b.h; ++r)
                for (uint64_t c = b.x; c < b.x + b.w; ++c) {
                    const double d = t.levels[r * t.tw + c] - b.mean;
                    off += d;
                    spread += d * d;
                }
            b.spread = std::sqrt(spread) * (1 + 0x1p-40);
            norm2 += spread;
            p.slack += 2550 * (std::abs(off) + b.n * 255 * 0x1p-40);
            p.magnitude += std::abs(b.mean) * b.n * 2550 + b.spread * std::sqrt(b.n) * 1275;
            p.blocks.push_back(b);
        }
    p.spread_norm = std::sqrt(norm2) * (1 + 0x1p-40);
    return p;
}

// The picture at scale s; false when it is flat.
bool scale_template(const PageImage& image, double s, ScaledTemplate& t) {
    t.tw = template_side(image.width, s), t.th = template_side(image.height, s);
    t.levels.resize(t.tw * t.th);
    float sum = 0;
    for (uint64_t r = 0; r < t.th; ++r)
        for (uint64_t c = 0; c < t.tw; ++c) {
            const uint64_t sr = r * image.height / t.th, sc = c * image.width / t.tw;
            t.levels[r * t.tw + c] = static_cast<float>(image.levels[sr * image.width + sc]);
            sum += t.levels[r * t.tw + c];
        }
    t.n = static_cast<float>(t.tw * t.th);
    const float mean = sum / t.n;
    float norm2 = 0;
    for (float& v : t.levels) {
        v -= mean;
        norm2 += v * v;
    }
    t.tn = std::sqrt(norm2);
    if (t.tn < 1) return false;
    t.padded = (t.tw + 7) / 8 * 8;
    t.rows.assign(t.padded * t.th, 0.0f);
    for (uint64_t r = 0; r < t.th; ++r) std::copy_n(&t.levels[r * t.tw], t.tw, &t.rows[r * t.padded]);
    double square_sum = 0;
    for (float v : t.levels) square_sum += static_cast<double>(v) * v;
    t.norm = std::sqrt(square_sum);
    t.coarse = block_partition(t, 2);
    t.fine = block_partition(t, 4);
    // Shapes only for templates kept between searches (their choice reads
    // the template some twenty times) whose window proxies sum in 31 bits.
    t.rough = t.close = ShapePattern{};
    if (t.tw * t.th <= (uint64_t{1} << 16) && t.n * 2550 < 0x1p31) {
        const size_t n = t.tw * t.th;
        t.close = shape_pattern(t, 0.35, n / 4);
        t.rough = shape_pattern(t, 0.65, n / 16);
        if (!t.rough.usable || (t.close.usable && t.close.plus.size() + t.close.minus.size() <=
                                                      t.rough.plus.size() + t.rough.minus.size()))
            std::swap(t.rough, t.close), t.close = ShapePattern{};
    }
    return true;
}

// The picture at scale s as this thread last made it, or null when it is
// flat: a script searches for the same few pictures at the same scales at
// every step. Templates of up to 2^16 levels are kept, the last eight.
const ScaledTemplate* template_at(const PageImage& image, double s) {
    struct Kept {
        uint32_t width = 0, height = 0;
        std::vector<uint8_t> levels;
        double scale = 0;
        bool usable = false;
        ScaledTemplate t;
    };
    thread_local std::deque<Kept> kept;  // the last used first
    for (auto it = kept.begin(); it != kept.end(); ++it)
        if (it->scale == s && it->width == image.width && it->height == image.height && it->levels == image.levels) {
            std::rotate(kept.begin(), it, std::next(it));
            return kept.front().usable ? &kept.front().t : nullptr;
        }
    Kept k{image.width, image.height, image.levels, s, false, {}};
    k.usable = scale_template(image, s, k.t);
    const bool usable = k.usable;
    if (k.t.tw * k.t.th > (uint64_t{1} << 16)) {
        thread_local ScaledTemplate large;
        large = std::move(k.t);
        return usable ? &large : nullptr;
    }
    if (kept.size() >= 8) kept.pop_back();
    kept.push_front(std::move(k));
    return usable ? &kept.front().t : nullptr;
}

#if defined(QUORIN_AVX2)
// The rows of `box_row` and `spread_row` four at a time, each lane the same
// operations in the same order (correctly rounded, so the same values);
// answer where they stopped.
QUORIN_AVX2 uint64_t box_row_avx2(const double* a, const double* b, const double* c, const double* d, uint64_t count,
                                  double* __restrict out) {
    uint64_t k = 0;
    for (; k + 4 <= count; k += 4)
        _mm256_storeu_pd(out + k, _mm256_add_pd(_mm256_sub_pd(_mm256_sub_pd(_mm256_loadu_pd(a + k), _mm256_loadu_pd(b + k)),
                                                              _mm256_loadu_pd(c + k)),
                                                _mm256_loadu_pd(d + k)));
    _mm256_zeroupper();
    return k;
}

QUORIN_AVX2 uint64_t spread_row_avx2(const double* s, const double* q, double n, uint64_t count, double* __restrict out) {
    const __m256d vn = _mm256_set1_pd(n), zero = _mm256_setzero_pd();
    uint64_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m256d vs = _mm256_loadu_pd(s + k);
        const __m256d v =
            _mm256_max_pd(_mm256_sub_pd(_mm256_loadu_pd(q + k), _mm256_div_pd(_mm256_mul_pd(vs, vs), vn)), zero);
        _mm256_storeu_pd(out + k, _mm256_sqrt_pd(v));
    }
    _mm256_zeroupper();
    return k;
}
#endif

// Box sums over one row of corners of a summed table: out[k] = the sum of the
// w x h box whose top-left corner is (k, y), for k < count, with the
// look-ups in the order of `SpanLevels::box`, so both give the same value.
void box_row(const SpanLevels& span, const std::vector<double>& t, uint64_t y, uint64_t w, uint64_t h, uint64_t count,
             double* __restrict out) {
    const double* a = &t[(y + h) * span.sw + w];
    const double* b = &t[y * span.sw + w];
    const double* c = &t[(y + h) * span.sw];
    const double* d = &t[y * span.sw];
    uint64_t k = 0;
#if defined(QUORIN_AVX2)
    if (cpu_has_avx2()) k = box_row_avx2(a, b, c, d, count, out);
#endif
#if defined(__SSE2__)
    for (; k + 2 <= count; k += 2)
        _mm_storeu_pd(out + k, _mm_add_pd(_mm_sub_pd(_mm_sub_pd(_mm_loadu_pd(a + k), _mm_loadu_pd(b + k)),
                                                     _mm_loadu_pd(c + k)),
                                          _mm_loadu_pd(d + k)));
#endif
    for (; k < count; ++k) out[k] = a[k] - b[k] - c[k] + d[k];
}

// out[k] = sqrt(max(q[k] - s[k] * s[k] / n, 0)): a window's spread from its
// sum and sum of squares, in the order of the scalar formula.
void spread_row(const double* s, const double* q, double n, uint64_t count, double* __restrict out) {
    uint64_t k = 0;
#if defined(QUORIN_AVX2)
    if (cpu_has_avx2()) k = spread_row_avx2(s, q, n, count, out);
#endif
#if defined(__SSE2__)
    const __m128d vn = _mm_set1_pd(n), zero = _mm_setzero_pd();
    for (; k + 2 <= count; k += 2) {
        const __m128d vs = _mm_loadu_pd(s + k);
        const __m128d v = _mm_max_pd(_mm_sub_pd(_mm_loadu_pd(q + k), _mm_div_pd(_mm_mul_pd(vs, vs), vn)), zero);
        _mm_storeu_pd(out + k, _mm_sqrt_pd(v));
    }
#endif
    for (; k < count; ++k) out[k] = std::sqrt(std::max(q[k] - s[k] * s[k] / n, 0.0));
}

// A block's spread for a bound, never under the true one: the summed tables'
// rounding (`floor`) and that of the product by 1 / n (a part in 10^13 of q)
// are added before the root. The roots are taken in single precision, four
// at a time (most of the bound's cost is roots): the narrowing and the root
// each lose at most 2^-24 of the value, and the factor 1 + 2^-20 gives that
// back with room to spare, so the answer still bounds the spread. Also the
// block sums `s` narrowed to single precision, into `sum_out`.
void bound_spread_row(const double* s, const double* q, double n, double floor, uint64_t count,
                      float* __restrict out, float* __restrict sum_out) {
    const double inv = 1 / n, rel = 1e-13;
    uint64_t k = 0;
#if defined(__SSE2__)
    const __m128d vi = _mm_set1_pd(inv), vf = _mm_set1_pd(floor), vr = _mm_set1_pd(rel), zero = _mm_setzero_pd();
    auto radicand = [&](uint64_t at) {
        const __m128d vs = _mm_loadu_pd(s + at), vq = _mm_loadu_pd(q + at);
        const __m128d v = _mm_max_pd(_mm_sub_pd(vq, _mm_mul_pd(_mm_mul_pd(vs, vs), vi)), zero);
        return _mm_add_pd(_mm_add_pd(v, vf), _mm_mul_pd(vq, vr));
    };
    const __m128 up = _mm_set1_ps(1.0f + 0x1p-20f);
    for (; k + 4 <= count; k += 4) {
        const __m128 v = _mm_movelh_ps(_mm_cvtpd_ps(radicand(k)), _mm_cvtpd_ps(radicand(k + 2)));
        _mm_storeu_ps(out + k, _mm_mul_ps(_mm_sqrt_ps(v), up));
        _mm_storeu_ps(sum_out + k, _mm_movelh_ps(_mm_cvtpd_ps(_mm_loadu_pd(s + k)), _mm_cvtpd_ps(_mm_loadu_pd(s + k + 2))));
    }
#endif
    for (; k < count; ++k) {
        out[k] = static_cast<float>(std::sqrt(std::max(q[k] - s[k] * s[k] * inv, 0.0) + floor + q[k] * rel)) *
                 (1.0f + 0x1p-20f);
        sum_out[k] = static_cast<float>(s[k]);
    }
}

#if defined(QUORIN_AVX2)
// `box_row` of both summed tables and `bound_spread_row` of their boxes in one
// pass, four boxes at a time, each lane the same operations in the same order
// as those; answers where it stopped.
QUORIN_AVX2 uint64_t block_rows_avx2(const SpanLevels& span, uint64_t y, uint64_t w, uint64_t h, uint64_t count,
                                     double floor, float* __restrict spread, float* __restrict sum) {
    const uint64_t sw = span.sw;
    const double *sa = &span.sums[(y + h) * sw + w], *sb = &span.sums[y * sw + w];
    const double *sc = &span.sums[(y + h) * sw], *sd = &span.sums[y * sw];
    const double *qa = &span.squares[(y + h) * sw + w], *qb = &span.squares[y * sw + w];
    const double *qc = &span.squares[(y + h) * sw], *qd = &span.squares[y * sw];
    const __m256d vi = _mm256_set1_pd(1 / static_cast<double>(w * h)), vf = _mm256_set1_pd(floor);
    const __m256d vr = _mm256_set1_pd(1e-13), zero = _mm256_setzero_pd();
    const __m128 up = _mm_set1_ps(1.0f + 0x1p-20f);
    auto box = [](const double* a, const double* b, const double* c, const double* d, uint64_t k) {
        return std::array<const double*, 4>{a + k, b + k, c + k, d + k};
    };
    uint64_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const auto ps = box(sa, sb, sc, sd, k), pq = box(qa, qb, qc, qd, k);
        const __m256d s = _mm256_add_pd(
            _mm256_sub_pd(_mm256_sub_pd(_mm256_loadu_pd(ps[0]), _mm256_loadu_pd(ps[1])), _mm256_loadu_pd(ps[2])),
            _mm256_loadu_pd(ps[3]));
        const __m256d q = _mm256_add_pd(
            _mm256_sub_pd(_mm256_sub_pd(_mm256_loadu_pd(pq[0]), _mm256_loadu_pd(pq[1])), _mm256_loadu_pd(pq[2])),
            _mm256_loadu_pd(pq[3]));
        const __m256d v = _mm256_max_pd(_mm256_sub_pd(q, _mm256_mul_pd(_mm256_mul_pd(s, s), vi)), zero);
        const __m256d rad = _mm256_add_pd(_mm256_add_pd(v, vf), _mm256_mul_pd(q, vr));
        _mm_storeu_ps(spread + k, _mm_mul_ps(_mm_sqrt_ps(_mm256_cvtpd_ps(rad)), up));
        _mm_storeu_ps(sum + k, _mm256_cvtpd_ps(s));
    }
    _mm256_zeroupper();
    return k;
}
#endif

// A row of boxes w x h of the span for `BlockBound`: their sums narrowed to
// single precision and their spreads as `bound_spread_row` bounds them.
void block_rows(const SpanLevels& span, uint64_t y, uint64_t w, uint64_t h, uint64_t count, double floor,
                float* __restrict spread, float* __restrict sum) {
    uint64_t k = 0;
#if defined(QUORIN_AVX2)
    if (cpu_has_avx2()) k = block_rows_avx2(span, y, w, h, count, floor, spread, sum);
#endif
    thread_local std::vector<double> sums, squares;
    sums.resize(count), squares.resize(count);
    if (k == 0) {
        box_row(span, span.sums, y, w, h, count, sums.data());
        box_row(span, span.squares, y, w, h, count, squares.data());
        bound_spread_row(sums.data(), squares.data(), static_cast<double>(w * h), floor, count, spread, sum);
        return;
    }
    for (uint64_t i = k; i < count; ++i)
        sums[i] = span.box(span.sums, i, y, w, h), squares[i] = span.box(span.squares, i, y, w, h);
    bound_spread_row(&sums[k], &squares[k], static_cast<double>(w * h), floor, count - k, spread + k, sum + k);
}

// One block's part of a row of bounds: a x[k] + b y[k], in single precision.
struct ProductTerm {
    float a;
    const float* x;
    float b;
    const float* y;
};

#if defined(QUORIN_AVX2)
// The sums of `add_products` with fused multiply-adds, two a term: half the
// arithmetic of separate products and additions; answers where it stopped. A term's two dependent roundings lengthen
// each sum's chain, so sixty-four windows go at a time in eight sums to keep
// the units busy.
__attribute__((target("avx2,fma"))) uint64_t add_products_fma(const ProductTerm* terms, size_t n, uint64_t count,
                                                              double* __restrict out) {
    uint64_t k = 0;
    for (; k + 64 <= count; k += 64) {
        // Unrolled by hand: as a loop over an array the sums stay in memory.
        __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0, s7 = s0;
        for (size_t i = 0; i < n; ++i) {
            const ProductTerm& t = terms[i];
            const __m256 a = _mm256_set1_ps(t.a), b = _mm256_set1_ps(t.b);
            const float *x = t.x + k, *y = t.y + k;
            s0 = _mm256_fmadd_ps(b, _mm256_loadu_ps(y), _mm256_fmadd_ps(a, _mm256_loadu_ps(x), s0));
            s1 = _mm256_fmadd_ps(b, _mm256_loadu_ps(y + 8), _mm256_fmadd_ps(a, _mm256_loadu_ps(x + 8), s1));
            s2 = _mm256_fmadd_ps(b, _mm256_loadu_ps(y + 16), _mm256_fmadd_ps(a, _mm256_loadu_ps(x + 16), s2));
            s3 = _mm256_fmadd_ps(b, _mm256_loadu_ps(y + 24), _mm256_fmadd_ps(a, _mm256_loadu_ps(x + 24), s3));
            s4 = _mm256_fmadd_ps(b, _mm256_loadu_ps(y + 32), _mm256_fmadd_ps(a, _mm256_loadu_ps(x + 32), s4));
            s5 = _mm256_fmadd_ps(b, _mm256_loadu_ps(y + 40), _mm256_fmadd_ps(a, _mm256_loadu_ps(x + 40), s5));
            s6 = _mm256_fmadd_ps(b, _mm256_loadu_ps(y + 48), _mm256_fmadd_ps(a, _mm256_loadu_ps(x + 48), s6));
            s7 = _mm256_fmadd_ps(b, _mm256_loadu_ps(y + 56), _mm256_fmadd_ps(a, _mm256_loadu_ps(x + 56), s7));
        }
        const __m256 sum[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
        for (size_t j = 0; j < 8; ++j) {
            _mm256_storeu_pd(out + k + 8 * j, _mm256_cvtps_pd(_mm256_castps256_ps128(sum[j])));
            _mm256_storeu_pd(out + k + 8 * j + 4, _mm256_cvtps_pd(_mm256_extractf128_ps(sum[j], 1)));
        }
    }
    for (; k + 8 <= count; k += 8) {
        __m256 sum = _mm256_setzero_ps();
        for (size_t i = 0; i < n; ++i) {
            const ProductTerm& t = terms[i];
            sum = _mm256_fmadd_ps(_mm256_set1_ps(t.b), _mm256_loadu_ps(t.y + k),
                                  _mm256_fmadd_ps(_mm256_set1_ps(t.a), _mm256_loadu_ps(t.x + k), sum));
        }
        _mm256_storeu_pd(out + k, _mm256_cvtps_pd(_mm256_castps256_ps128(sum)));
        _mm256_storeu_pd(out + k + 4, _mm256_cvtps_pd(_mm256_extractf128_ps(sum, 1)));
    }
    _mm256_zeroupper();
    return k;
}

bool cpu_has_fma() {
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("fma"));
    return has;
}
#endif

// out[k] = the sum over the terms, in their order, of a x[k] + b y[k], in
// single precision (`BlockBound::float_rounding` allows for it): each
// window's sum is kept in a register across the terms.
void add_products(const ProductTerm* terms, size_t n, uint64_t count, double* __restrict out) {
    uint64_t k = 0;
#if defined(QUORIN_AVX2)
    // Processors with AVX2 have FMA too; one without takes the SSE2 sums, whose
    // lanes do the same operations.
    if (cpu_has_avx2() && cpu_has_fma()) k = add_products_fma(terms, n, count, out);
#endif
#if defined(__SSE2__)
    for (; k + 16 <= count; k += 16) {
        __m128 sum[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
        for (size_t i = 0; i < n; ++i) {
            const ProductTerm& t = terms[i];
            const __m128 a = _mm_set1_ps(t.a), b = _mm_set1_ps(t.b);
            for (size_t j = 0; j < 4; ++j)
                sum[j] = _mm_add_ps(sum[j], _mm_add_ps(_mm_mul_ps(a, _mm_loadu_ps(t.x + k + 4 * j)),
                                                       _mm_mul_ps(b, _mm_loadu_ps(t.y + k + 4 * j))));
        }
        for (size_t j = 0; j < 4; ++j) {
            _mm_storeu_pd(out + k + 4 * j, _mm_cvtps_pd(sum[j]));
            _mm_storeu_pd(out + k + 4 * j + 2, _mm_cvtps_pd(_mm_movehl_ps(sum[j], sum[j])));
        }
    }
#endif
    for (; k < count; ++k) {
        float sum = 0;
        for (size_t i = 0; i < n; ++i) sum += terms[i].a * terms[i].x[k] + terms[i].b * terms[i].y[k];
        out[k] = sum;
    }
}

// An upper bound of every window's correlation, from blocks of the template.
// With the template cut into blocks b (mean m_b, spread r_b = |t - m_b| over
// b) and the window's levels over the same block (sum S_b, spread e_b about
// their own mean), the correlation is the sum over the blocks of
// m_b S_b + (t - m_b).(v - mean of v over b), and by Cauchy-Schwarz the
// second part is at most r_b e_b. The block sums and spreads of a whole row
// of windows come from the summed tables in a few vectorised passes, so a
// window's bound costs two multiply-adds a block instead of one a pixel; only
// windows whose bound reaches what could still change the answer are scored
// exactly. Four blocks a side bound well on smooth and ordinary game pictures;
// on noise eight a side rule out about half the windows, four hardly any.
class BlockBound {
public:
    BlockBound(const SpanLevels& span, const ScaledTemplate& t, uint64_t side)
        : span_(span), nx_(span.cw - t.tw + 1), tw_(t.tw), side_(side), slots_(t.th) {
        // What the summed tables' rounding may put into a box's sum and sum of
        // squares: each entry adds up to cw + ch rounded values of at most the
        // table's total; four entries, twice over for safety.
        const double eps = std::ldexp(1.0, -53) * 8 * static_cast<double>(span.cw + span.ch + 2);
        const double sum_error = eps * span.sums.back(), square_error = eps * span.squares.back();
        spread_floor_ = 2 * (square_error + 2 * 255 * sum_error) + 1e-6;
        const uint64_t nbx = std::min<uint64_t>(side, t.tw), nby = std::min<uint64_t>(side, t.th);
        for (uint64_t j = 0; j < nby; ++j)
            for (uint64_t i = 0; i < nbx; ++i) {
                Block b;
                b.x = i * t.tw / nbx, b.y = j * t.th / nby;
                b.w = (i + 1) * t.tw / nbx - b.x, b.h = (j + 1) * t.th / nby - b.y;
                double sum = 0;
                for (uint64_t r = b.y; r < b.y + b.h; ++r)
                    for (uint64_t c = b.x; c < b.x + b.w; ++c) sum += t.levels[r * t.tw + c];
                b.mean = sum / static_cast<double>(b.w * b.h);
                double spread = 0;
                for (uint64_t r = b.y; r < b.y + b.h; ++r)
                    for (uint64_t c = b.x; c < b.x + b.w; ++c) {
                        const double d = t.levels[r * t.tw + c] - b.mean;
                        spread += d * d;
                    }
                b.spread = std::sqrt(spread);
                b.boxes = box_rows_of(b.w, b.h);
                blocks_.push_back(b);
                slack_ += std::abs(b.mean) * sum_error;
            }
        // Each size's rows of box sums and spreads, one slot per span row
        // modulo the template's height: a window row needs span rows dy to
        // dy + th - 1 only, and every later window row starts further down.
        size_t need = 0;
        for (BoxRows& r : sizes_) {
            r.count = nx_ + (tw_ - r.w);
            r.at = need;
            need += 2 * r.count * slots_;
        }
        thread_local std::vector<float> pool;
        if (pool.size() < need) pool.resize(need);
        pool_ = pool.data();
        for (BoxRows& r : sizes_) r.filled.assign(slots_, ~uint64_t{0});
    }

    // What the rounding of the block sums may take off a bound.
    double slack() const { return slack_; }
    // What the single-precision sums of `row` may take off a bound, as a
    // share of tn root(q + 1), q the window's sum of squares: at most
    // (2 blocks + 8) 2^-24 of the sum of the terms' sizes (the values'
    // narrowing, the products, the running sum: one rounding a term, or two
    // with fused multiply-adds), twice over, where those sizes
    // sum to at most 2 tn root(q + 1) by Cauchy-Schwarz (the blocks' means
    // and spreads make at most the template's norm, the window's block sums
    // and spreads at most its sum of squares with their floors).
    double float_rounding() const {
        const double blocks = static_cast<double>(blocks_.size());
        return 2 * (2 * blocks + 8) * 0x1p-24 * 2 * (1 + 0x1p-19) *
               std::sqrt((1 + 0x1p-18) * (1 + 2 * blocks * spread_floor_));
    }
    // Blocks a side (fewer for a template narrower than that).
    uint64_t side() const { return side_; }

    // The bounds of the windows dx = 0, 1, … cw - tw in row dy, for dy that
    // never go back up.
    void row(uint64_t dy, double* __restrict out) {
        terms_.clear();
        for (const Block& b : blocks_) {
            // A block of width w starts at most tw - w right of a window's
            // corner; the same span row of boxes of its size serves every
            // window row and block that reach it.
            BoxRows& r = sizes_[b.boxes];
            const uint64_t y = dy + b.y, slot = y % slots_;
            float* sum = pool_ + r.at + 2 * r.count * slot;
            float* spread = sum + r.count;
            if (r.filled[slot] != y) {
                r.filled[slot] = y;
                // The floor covers the summed tables' rounding: a flat box may
                // come out a little negative or short of its true spread.
                block_rows(span_, y, b.w, b.h, r.count, spread_floor_, spread, sum);
            }
            terms_.push_back(ProductTerm{static_cast<float>(b.mean), sum + b.x, static_cast<float>(b.spread),
                                         spread + b.x});
        }
        add_products(terms_.data(), terms_.size(), nx_, out);
    }

private:
    struct Block {
        uint64_t x = 0, y = 0, w = 0, h = 0;
        double mean = 0, spread = 0;
        size_t boxes = 0;  // its size in `sizes_`
    };
    struct BoxRows {
        uint64_t w = 0, h = 0, count = 0;
        size_t at = 0;                 // in the pool: per slot, `count` sums then `count` spreads
        std::vector<uint64_t> filled;  // the span row each slot holds
    };

    size_t box_rows_of(uint64_t w, uint64_t h) {
        for (size_t i = 0; i < sizes_.size(); ++i)
            if (sizes_[i].w == w && sizes_[i].h == h) return i;
        sizes_.push_back(BoxRows{w, h, 0, 0, {}});
        return sizes_.size() - 1;
    }

    const SpanLevels& span_;
    uint64_t nx_, tw_, side_, slots_;
    double spread_floor_ = 0, slack_ = 0;
    std::vector<Block> blocks_;
    std::vector<ProductTerm> terms_;  // of the row being bounded
    std::vector<BoxRows> sizes_;
    float* pool_ = nullptr;
};

struct Best {
    bool scored = false;
    double score = 0;
    uint64_t x = 0, y = 0, w = 0, h = 0;
};

// The span of one search, its levels and proxies made on first use.
class SpanData {
public:
    SpanData(RgbaView frame, PixelSpan span) : cw(span.width()), ch(span.height()), frame_(frame), span_(span) {}

    const SpanLevels& levels() {
        thread_local SpanLevels levels;
        if (!has_levels_) read_span_levels(frame_, span_, levels);
        has_levels_ = true;
        return levels;
    }
    const SpanProxies& proxies() {
        thread_local SpanProxies proxies;
        if (!has_proxies_) read_span_proxies(frame_, span_, proxies);
        has_proxies_ = true;
        return proxies;
    }

    const uint64_t cw, ch;

private:
    RgbaView frame_;
    PixelSpan span_;
    bool has_levels_ = false, has_proxies_ = false;
};

// A window's exact score: its spread from the summed tables of the levels, its
// sum of products in single precision.
double exact_score(const SpanLevels& span, const ScaledTemplate& t, uint64_t dx, uint64_t dy) {
    const double n = t.n;
    const double s = span.box(span.sums, dx, dy, t.tw, t.th), q = span.box(span.squares, dx, dy, t.tw, t.th);
    const double d = std::sqrt(std::max(q - s * s / n, 0.0));
    if (d < 1) return 0;
    const float C = window_dot(&span.levels[dy * span.cw + dx], span.cw, t.rows.data(), t.padded, t.th);
    return static_cast<double>(C) / (d * t.tn);
}

// Bounds of a window's score from the proxies. With the template cut into
// blocks b (mean m_b, spread r_b = |t - m_b| over b) and the window's
// proxies over the same block (sum S_b, spread e_b about their own mean), the
// window's sum of products is that over the blocks of m_b S_b + (t - m_b).(g -
// mean of g over b), and by Cauchy-Schwarz the second part is at most r_b e_b.
// The coarse bound (2 x 2 blocks, every window of a row at once, four at a
// time in single precision) takes Cauchy-Schwarz over all blocks together:
// the sum of r_b e_b is at most the root of the sum of r_b^2 times that of
// e_b^2, which is the window's spread squared less the blocks' spread about
// the window's mean, so it needs the blocks' sums alone. The block bounds (2 x
// 2, then 4 x 4 blocks, four windows at a time in double precision) take each
// block's spread; they are only worked out for the few windows the coarse one
// leaves. All come out in proxy units (ten times the levels) and allow for
// every rounding on the way, including that of the exact scoring they stand
// in for.
class ProxyBound {
public:
    ProxyBound(const SpanProxies& span, const ScaledTemplate& t)
        : span_(span),
          tw_(t.tw),
          th_(t.th),
          nx_(span.cw - t.tw + 1),
          n_(t.n),
          root_n_(std::sqrt(t.n)),
          tn_(t.tn),
          coarse_(t.coarse),
          fine_(t.fine),
          rough_pattern_(t.rough),
          close_pattern_(t.close) {
        // The exact sum over the levels v and g / 10 differ by at most
        // |t| |v - g / 10|.
        proxy_term_ = t.norm * (1 + 0x1p-40) * root_n_ * kProxyError;
        // As in `search_table_rows`: each of the eight lanes adds padded * th / 8
        // products in single precision.
        rounding_ = (static_cast<double>(t.padded * t.th) / 8 + 8) * std::ldexp(1.0, -23) + 1e-7;
        // The spread the exact scoring computes comes from summed tables of the
        // levels: each entry adds up to cw + ch rounded values of at most the
        // table's total (four entries, twice over for safety), then q - s * s
        // / n is rounded. Its square is within table_root^2 of that of the
        // levels, so the spread itself within table_root.
        const double eps = std::ldexp(1.0, -53) * 8 * static_cast<double>(span.cw + span.ch + 2);
        const double total =
            static_cast<double>(span.total) / 10 + static_cast<double>(span.cw * span.ch) * kProxyError;
        const double sum_error = eps * total, square_error = eps * 255.001 * total;
        table_root_ = std::sqrt(square_error + 2 * 255.001 * sum_error + sum_error * sum_error +
                                n_ * 255.001 * 255.001 * 0x1p-50);
        // What rounding may take off a window's sum of squares less its sum
        // squared over n, at most n 2550^2 in proxy units, under its root.
        var_root_ = std::sqrt(n_ * 2550.0 * 2550.0 * 0x1p-50);
        init_coarse();
    }

    uint64_t row_length() const { return nx_; }

    // What the coarse bound says of the windows dx = 0 .. nx - 1 of row dy:
    // `kind` 0 when `most` and `limit` bound the window's score (it cannot
    // score above a floor f > 0 where most < f limit), 1 when it scores 0 (a
    // spread under 1), 2 when only the exact scoring can tell, 3 when it
    // cannot score above `floor` (none when that is 0; else also the windows
    // that score 0). Answers how many windows it bounded (kind 0 or ruled out
    // by the bound) and how many of those it ruled out.
    struct RowCount {
        uint64_t bounded = 0, ruled_out = 0;
    };
    // `eight_wide`: eight windows at a time (only where the processor has it).
    RowCount classify_row(bool eight_wide, uint64_t dy, float floor, float* __restrict most, float* __restrict limit,
                          uint8_t* __restrict kind) const;

    // What the bounds with each block's own spread say of four windows: the
    // most the score's numerator can be and the least its denominator's
    // spread, both in level units.
    struct BlockTests {
        double most[4] = {}, least[4] = {};
        // Whether window k cannot score above `floor` (> 0).
        bool rules_out(uint64_t k, double floor, double tn) const {
            return least[k] >= 1 && most[k] < (floor - 1e-9) * least[k] * tn;
        }
    };
    // Those of the windows dx .. dx + 3 of row dy (dx + 3 < nx), 2 x 2 blocks
    // or (`fine`) 4 x 4, the four windows' sums and spreads worked out together.
    void block_tests(bool fine, uint64_t dx, uint64_t dy, BlockTests& out) const;
    double template_norm() const { return tn_; }

    // Whether the template has a shape for `classify_shape`; `use_shapes`
    // readies its bounds (and those of the closer one, where it has one, for
    // what the first leaves) on first use: most searches never need them.
    bool shaped() const { return rough_pattern_.usable; }
    void use_shapes() {
        shape_terms(span_, rough_pattern_, rough_);
        shape_terms(span_, close_pattern_, close_);
        init_shape(rough_pattern_, rough_);
        init_shape(close_pattern_, close_);
    }
    bool closely_shaped() const { return close_.usable; }
    // What `classify_row` says, with the bound of the template's rough shape
    // or (`close`) its closer one in place of the coarse bound, of the windows
    // x0 .. x1 - 1 of row dy (written from most[0], limit[0], kind[0]).
    RowCount classify_shape(bool close, bool eight_wide, uint64_t dy, uint64_t x0, uint64_t x1, float floor,
                            float* __restrict most, float* __restrict limit, uint8_t* __restrict kind) const;
#if defined(QUORIN_AVX2)
    // The same in one register a quantity (each lane the same operations in
    // the same order), where the processor has it.
    QUORIN_AVX2 void block_tests_avx2(bool fine, uint64_t dx, uint64_t dy, BlockTests& out) const;
#endif

private:
    using Block = TemplateBlock;
    using Partition = BlockPartition;

    // A shape's corners as offsets in the summed table from a window's
    // corner, and the constants of its bound in single precision.
    struct ShapeTerms {
        bool usable = false;
        std::vector<uint64_t> plus, minus;
        float a = 0, c = 0, rest = 0, base = 0;
    };
    static void shape_terms(const SpanProxies& span, const ShapePattern& p, ShapeTerms& s) {
        s.usable = p.usable;
        s.plus.clear(), s.minus.clear();
        for (const auto& corner : p.plus) s.plus.push_back(corner.y * span.sw + corner.x);
        for (const auto& corner : p.minus) s.minus.push_back(corner.y * span.sw + corner.x);
        s.a = p.a, s.c = p.c, s.rest = p.rest;
    }
    void init_coarse();
    void init_shape(const ShapePattern& p, ShapeTerms& s) const;
#if defined(QUORIN_AVX2)
    QUORIN_AVX2 uint64_t shape_eights(const ShapeTerms& p, uint64_t dy, uint64_t x0, uint64_t x1, float floor,
                                      float* __restrict most, float* __restrict limit, uint8_t* __restrict kind,
                                      RowCount& count) const;
    // Eight windows at a time from dx = 0 while eight fit, each lane the same
    // operations in the same order as the four-wide pass; answers where it stopped.
    QUORIN_AVX2 uint64_t classify_eights(uint64_t dy, float floor, float* __restrict most, float* __restrict limit,
                                         uint8_t* __restrict kind, RowCount& count) const;
#endif

    const SpanProxies& span_;
    uint64_t tw_, th_, nx_;
    double n_, root_n_, tn_, proxy_term_ = 0, rounding_ = 0, table_root_ = 0, var_root_ = 0;
    const Partition &coarse_, &fine_;
    const ShapePattern &rough_pattern_, &close_pattern_;
    ShapeTerms rough_, close_;
    // The coarse blocks as the row pass reads them: corner columns and rows
    // (0, the split, the template's side), per block its mean, its share n_b /
    // n of the window and 1 / n_b, and the constants of `classify_row`, all in
    // single precision.
    uint64_t cx_[3] = {}, cy_[3] = {};
    float mean_[4] = {}, share_[4] = {}, inv_n_[4] = {};
    struct Constants {
        float limit_scale = 0, limit_offset = 0, sure_root = 0, zero_root = 0;
        float var_up = 0, between_down = 0, var_slack = 0, spread_norm = 0;
        float most_root = 0, most_sum = 0, most_base = 0;
    } k_;
#if defined(QUORIN_AVX2)
    // Eight windows' verdict from their bound (before its tenth), the root g of
    // their spread and their sum s, the coarse bound's and the shapes' alike:
    // `most`, `limit` and the kind codes written; answers the lanes bounded
    // and the lanes ruled out, as bit masks.
    struct EightVerdict {
        unsigned sure, out;
    };
    QUORIN_AVX2 static EightVerdict verdict_eights(const Constants& k, float base, __m256 bound, __m256 g, __m256 s,
                                                   float floor, float* most, float* limit, uint8_t* kind);
#endif
#if defined(__SSE2__)
    // The same for four windows, adding to `count`.
    static void verdict_fours(const Constants& k, float base, __m128 bound, __m128 g, __m128 s, float floor,
                              float* most, float* limit, uint8_t* kind, RowCount& count);
#endif
};

#if defined(__SSE2__)
inline __attribute__((always_inline)) void ProxyBound::verdict_fours(const Constants& k, float base, __m128 bound, __m128 g, __m128 s, float floor,
                                      float* most, float* limit, uint8_t* kind, RowCount& count) {
    // A window that scores 0 cannot beat a floor above 0; without a floor
    // nothing is ruled out, a window whose score is below 0 included.
    const __m128i zero_code = _mm_set1_epi32(floor > 0 ? 3 : 1);
    const __m128 floored = _mm_castsi128_ps(_mm_set1_epi32(floor > 0 ? -1 : 0));
    const __m128 m = _mm_add_ps(_mm_add_ps(_mm_mul_ps(bound, _mm_set1_ps(0.1f)), _mm_mul_ps(g, _mm_set1_ps(k.most_root))),
                                _mm_add_ps(_mm_mul_ps(s, _mm_set1_ps(k.most_sum)), _mm_set1_ps(base)));
    const __m128 l = _mm_sub_ps(_mm_mul_ps(g, _mm_set1_ps(k.limit_scale)), _mm_set1_ps(k.limit_offset));
    _mm_storeu_ps(most, m);
    _mm_storeu_ps(limit, l);
    // kind: 1 where the spread is surely under 1, else 2 where it may be,
    // else 3 where ruled out, else 0.
    const __m128 zero_spread = _mm_cmplt_ps(g, _mm_set1_ps(k.zero_root));
    const __m128 sure = _mm_andnot_ps(zero_spread, _mm_cmpge_ps(g, _mm_set1_ps(k.sure_root)));
    const __m128 out = _mm_and_ps(_mm_and_ps(sure, floored), _mm_cmplt_ps(m, _mm_mul_ps(_mm_set1_ps(floor), l)));
    const __m128i unsure = _mm_castps_si128(_mm_andnot_ps(_mm_or_ps(zero_spread, sure), _mm_cmpeq_ps(g, g)));
    const __m128i code = _mm_or_si128(
        _mm_or_si128(_mm_and_si128(_mm_castps_si128(zero_spread), zero_code), _mm_and_si128(unsure, _mm_set1_epi32(2))),
        _mm_and_si128(_mm_castps_si128(out), _mm_set1_epi32(3)));
    const int four = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(code, code), code));
    std::memcpy(kind, &four, 4);
    // Bits set in four: no popcnt instruction in the baseline set.
    static constexpr uint8_t kBits[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    count.bounded += kBits[_mm_movemask_ps(sure)];
    count.ruled_out += kBits[_mm_movemask_ps(out)];
}
#endif

#if defined(QUORIN_AVX2)
QUORIN_AVX2 inline __attribute__((always_inline)) ProxyBound::EightVerdict ProxyBound::verdict_eights(const Constants& k, float base, __m256 bound,
                                                                       __m256 g, __m256 s, float floor, float* most,
                                                                       float* limit, uint8_t* kind) {
    // A window that scores 0 cannot beat a floor above 0; without a floor
    // nothing is ruled out, a window whose score is below 0 included.
    const __m256i zero_code = _mm256_set1_epi32(floor > 0 ? 3 : 1);
    const __m256 floored = _mm256_castsi256_ps(_mm256_set1_epi32(floor > 0 ? -1 : 0));
    const __m256 m = _mm256_add_ps(
        _mm256_add_ps(_mm256_mul_ps(bound, _mm256_set1_ps(0.1f)), _mm256_mul_ps(g, _mm256_set1_ps(k.most_root))),
        _mm256_add_ps(_mm256_mul_ps(s, _mm256_set1_ps(k.most_sum)), _mm256_set1_ps(base)));
    const __m256 l = _mm256_sub_ps(_mm256_mul_ps(g, _mm256_set1_ps(k.limit_scale)), _mm256_set1_ps(k.limit_offset));
    _mm256_storeu_ps(most, m);
    _mm256_storeu_ps(limit, l);
    // kind as the four-wide pass has it, by two blends: sure (g at least
    // sure_root, above zero_root) of 3 where ruled out, else 0, over 2; then
    // the zero code where the spread is surely under 1.
    const __m256 zero_spread = _mm256_cmp_ps(g, _mm256_set1_ps(k.zero_root), _CMP_LT_OS);
    const __m256 sure = _mm256_cmp_ps(g, _mm256_set1_ps(k.sure_root), _CMP_GE_OS);
    const __m256 out = _mm256_and_ps(_mm256_and_ps(sure, floored),
                                     _mm256_cmp_ps(m, _mm256_mul_ps(_mm256_set1_ps(floor), l), _CMP_LT_OS));
    const __m256 bounded = _mm256_blendv_ps(_mm256_castsi256_ps(_mm256_set1_epi32(2)),
                                            _mm256_and_ps(out, _mm256_castsi256_ps(_mm256_set1_epi32(3))), sure);
    const __m256i code = _mm256_castps_si256(_mm256_blendv_ps(bounded, _mm256_castsi256_ps(zero_code), zero_spread));
    const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(code), _mm256_extracti128_si256(code, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(kind), _mm_packus_epi16(words, words));
    return {static_cast<unsigned>(_mm256_movemask_ps(sure)), static_cast<unsigned>(_mm256_movemask_ps(out))};
}
#endif

void ProxyBound::init_coarse() {
    // A narrow template has a single block column or row: its blocks' corner
    // lines repeat, which leaves blocks of width or height 0 and weight 0.
    const Block* b[4] = {};
    for (const Block& block : coarse_.blocks) {
        const size_t i = block.x == 0 ? 0 : 1, j = block.y == 0 ? 0 : 1;
        b[j * 2 + i] = &block;
    }
    cx_[0] = 0, cx_[2] = tw_, cx_[1] = b[1] ? b[1]->x : tw_;
    cy_[0] = 0, cy_[2] = th_, cy_[1] = b[2] ? b[2]->y : th_;
    for (size_t k = 0; k < 4; ++k) {
        if (!b[k]) continue;
        mean_[k] = static_cast<float>(b[k]->mean);
        share_[k] = static_cast<float>(b[k]->n / n_);
        inv_n_[k] = static_cast<float>(1 / b[k]->n);
    }
    // With g the single-precision root of var (within a factor 1 +- 2^-23 and
    // var_root of the window's proxy spread), the exact scoring's spread d is
    // within `extra` of g / 10, and its score at most most / (d tn), where
    // most adds the proxies' error and the rounding of the exact sum of
    // products (rounding tn |v|, |v| at most s / (10 root n) + d + root n e)
    // to a tenth of the bound. Every factor leans a part in 2^20 the safe
    // way, which covers the few single-precision roundings of each step; the
    // absolute terms cover those of sums whose parts may cancel.
    const double extra = var_root_ / 10 + root_n_ * kProxyError + table_root_;
    const double up = 1 + 0x1p-20, down = 1 - 0x1p-20;
    k_.limit_scale = static_cast<float>(0.1 * tn_ * down);
    k_.limit_offset = static_cast<float>(extra * tn_ * up);
    k_.sure_root = static_cast<float>((1 + extra) / (0.1 * (1 - 0x1p-23)) * up);
    k_.zero_root = static_cast<float>(std::max(1 - extra, 0.0) / (0.1 * (1 + 0x1p-23)) * down);
    // within = var - between, between at least its rounded sum less what the
    // rounded deviations D_b (at most 2^-22 2550 n_b off each) can take off
    // it, at most c sum |D_b| with c = 2^-20 2550. As |D| <= a D^2 / n_b +
    // n_b / (4 a) for any a > 0, that is at most c a between + c n / (4 a):
    // a share of between and a constant instead of each window's deviations.
    // With a = 1/8 the share is 3e-4 and the constant 0.005 per pixel (6.7
    // for 37 x 37 pixels, whose spread of one level is 100 in these units).
    const double deviation = 0x1p-20 * 2550 * up, share = 0.125;
    k_.var_up = static_cast<float>(up);
    k_.between_down = static_cast<float>((1 - deviation * share * up) * down);
    k_.var_slack = static_cast<float>((var_root_ * var_root_ + deviation * n_ / (4 * share)) * up);
    k_.spread_norm = static_cast<float>(coarse_.spread_norm * up);
    k_.most_root = static_cast<float>(rounding_ * tn_ * 0.1 * up);
    k_.most_sum = static_cast<float>(rounding_ * tn_ / (10 * root_n_) * up);
    k_.most_base = static_cast<float>(
        (proxy_term_ + rounding_ * tn_ * (var_root_ / 10 + 2 * root_n_ * kProxyError + 1) + coarse_.slack / 10 +
         (coarse_.magnitude + coarse_.slack) / 10 * 0x1p-20) *
        up);
}


#if defined(QUORIN_AVX2)
QUORIN_AVX2 inline __m256i avx2_at(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
// a - b - c + d, wrapping: a box of a summed table.
QUORIN_AVX2 inline __m256i avx2_box(__m256i a, __m256i b, __m256i c, __m256i d) {
    return _mm256_add_epi32(_mm256_sub_epi32(_mm256_sub_epi32(a, b), c), d);
}
QUORIN_AVX2 inline __m256i avx2_box2(__m256i a, __m256i b, __m256i c, __m256i d) {
    return _mm256_add_epi64(_mm256_sub_epi64(_mm256_sub_epi64(a, b), c), d);
}
// q - s^2 / n of four windows, q exact below 2^52 made a double by its bits, as the four-wide pass has it.
QUORIN_AVX2 inline __m128 avx2_variance(__m256i q, __m128i s4, __m256i exponent, __m256d two52, __m256d inv_n) {
    const __m256d s = _mm256_cvtepi32_pd(s4);
    return _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(q, exponent)), two52),
                                         _mm256_mul_pd(_mm256_mul_pd(s, s), inv_n)));
}

#if defined(__SSE2__)
// Four windows' spreads about their means (sums of squares less sum^2 / n,
// not below 0) from the squares' summed-table rows at their tops and feet:
// q two windows at a time, exact below 2^52, made a double by its bits.
inline __m128 sse2_window_variance(const uint64_t* top, const uint64_t* bottom, uint64_t tw, __m128i si, __m128i exponent,
                                   __m128d two52, __m128d inv_n) {
    auto at2 = [](const uint64_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
    auto box2 = [](__m128i a, __m128i b, __m128i c, __m128i d) {
        return _mm_add_epi64(_mm_sub_epi64(_mm_sub_epi64(a, b), c), d);
    };
    const __m128i qa = box2(at2(bottom + tw), at2(top + tw), at2(bottom), at2(top));
    const __m128i qb = box2(at2(bottom + 2 + tw), at2(top + 2 + tw), at2(bottom + 2), at2(top + 2));
    const __m128d sa = _mm_cvtepi32_pd(si), sb = _mm_cvtepi32_pd(_mm_shuffle_epi32(si, _MM_SHUFFLE(1, 0, 3, 2)));
    const __m128d va =
        _mm_sub_pd(_mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(qa, exponent)), two52), _mm_mul_pd(_mm_mul_pd(sa, sa), inv_n));
    const __m128d vb =
        _mm_sub_pd(_mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(qb, exponent)), two52), _mm_mul_pd(_mm_mul_pd(sb, sb), inv_n));
    return _mm_max_ps(_mm_movelh_ps(_mm_cvtpd_ps(va), _mm_cvtpd_ps(vb)), _mm_setzero_ps());
}
#endif

// Eight windows' spreads about their means (sums of squares less sum^2 / n,
// not below 0) from the squares' summed-table rows at their tops and feet.
QUORIN_AVX2 inline __m256 avx2_window_variance(const uint64_t* top, const uint64_t* bottom, uint64_t tw, __m256i si,
                                               __m256i exponent, __m256d two52, __m256d inv_n) {
    const __m256i qa = avx2_box2(avx2_at(bottom + tw), avx2_at(top + tw), avx2_at(bottom), avx2_at(top));
    const __m256i qb = avx2_box2(avx2_at(bottom + 4 + tw), avx2_at(top + 4 + tw), avx2_at(bottom + 4), avx2_at(top + 4));
    return _mm256_max_ps(
        _mm256_insertf128_ps(_mm256_castps128_ps256(avx2_variance(qa, _mm256_castsi256_si128(si), exponent, two52, inv_n)),
                             avx2_variance(qb, _mm256_extracti128_si256(si, 1), exponent, two52, inv_n), 1),
        _mm256_setzero_ps());
}

QUORIN_AVX2 uint64_t ProxyBound::classify_eights(uint64_t dy, float floor, float* __restrict most, float* __restrict limit,
                                     uint8_t* __restrict kind, RowCount& count) const {
    const uint64_t sw = span_.sw, x1 = cx_[1], x2 = cx_[2], tw = tw_;
    const uint32_t* r0 = &span_.sums[(dy + cy_[0]) * sw];
    const uint32_t* r1 = &span_.sums[(dy + cy_[1]) * sw];
    const uint32_t* r2 = &span_.sums[(dy + cy_[2]) * sw];
    const uint64_t* top = &span_.squares[dy * sw];
    const uint64_t* bottom = &span_.squares[(dy + th_) * sw];
    const Constants k = k_;
    const __m256i exponent = _mm256_set1_epi64x(0x4330000000000000);
    const __m256d two52 = _mm256_set1_pd(0x1p52), inv_n = _mm256_set1_pd(1 / n_);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 m0 = _mm256_set1_ps(mean_[0]), m1 = _mm256_set1_ps(mean_[1]), m2 = _mm256_set1_ps(mean_[2]),
                 m3 = _mm256_set1_ps(mean_[3]);
    const __m256 w0 = _mm256_set1_ps(share_[0]), w1 = _mm256_set1_ps(share_[1]), w2 = _mm256_set1_ps(share_[2]),
                 w3 = _mm256_set1_ps(share_[3]);
    const __m256 i0 = _mm256_set1_ps(inv_n_[0]), i1 = _mm256_set1_ps(inv_n_[1]), i2 = _mm256_set1_ps(inv_n_[2]),
                 i3 = _mm256_set1_ps(inv_n_[3]);
    // Two passes over the row: the box sums, spreads and products first, then
    // the roots and the verdict. In one pass each eight windows' chain of
    // dependent steps is long enough that the processor cannot start on the
    // next eight while it waits. `most` and `limit` hold
    // the products and the spread within blocks between the two.
    thread_local std::vector<float> spreads, sums;
    if (spreads.size() < nx_) spreads.resize(nx_), sums.resize(nx_);
    float* __restrict var_out = spreads.data();
    float* __restrict sum_out = sums.data();
    const uint64_t end = nx_ & ~uint64_t{7};
    for (uint64_t dx = 0; dx < end; dx += 8) {
        const __m256i c00 = avx2_at(r0 + dx), c01 = avx2_at(r0 + dx + x1), c02 = avx2_at(r0 + dx + x2);
        const __m256i c10 = avx2_at(r1 + dx), c11 = avx2_at(r1 + dx + x1), c12 = avx2_at(r1 + dx + x2);
        const __m256i c20 = avx2_at(r2 + dx), c21 = avx2_at(r2 + dx + x1), c22 = avx2_at(r2 + dx + x2);
        const __m256 S0 = _mm256_cvtepi32_ps(avx2_box(c11, c01, c10, c00));
        const __m256 S1 = _mm256_cvtepi32_ps(avx2_box(c12, c02, c11, c01));
        const __m256 S2 = _mm256_cvtepi32_ps(avx2_box(c21, c11, c20, c10));
        const __m256 S3 = _mm256_cvtepi32_ps(avx2_box(c22, c12, c21, c11));
        const __m256i si = avx2_box(c22, c02, c20, c00);
        const __m256 var = avx2_window_variance(top + dx, bottom + dx, tw, si, exponent, two52, inv_n);
        const __m256 s = _mm256_cvtepi32_ps(si);
        const __m256 products = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(m0, S0), _mm256_mul_ps(m1, S1)),
                                              _mm256_add_ps(_mm256_mul_ps(m2, S2), _mm256_mul_ps(m3, S3)));
        const __m256 D0 = _mm256_sub_ps(S0, _mm256_mul_ps(w0, s)), D1 = _mm256_sub_ps(S1, _mm256_mul_ps(w1, s));
        const __m256 D2 = _mm256_sub_ps(S2, _mm256_mul_ps(w2, s)), D3 = _mm256_sub_ps(S3, _mm256_mul_ps(w3, s));
        const __m256 between =
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(D0, D0), i0), _mm256_mul_ps(_mm256_mul_ps(D1, D1), i1)),
                          _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(D2, D2), i2), _mm256_mul_ps(_mm256_mul_ps(D3, D3), i3)));
        const __m256 within = _mm256_add_ps(
            _mm256_sub_ps(_mm256_mul_ps(var, _mm256_set1_ps(k.var_up)), _mm256_mul_ps(between, _mm256_set1_ps(k.between_down))),
            _mm256_set1_ps(k.var_slack));
        _mm256_storeu_ps(most + dx, products);
        _mm256_storeu_ps(limit + dx, within);
        _mm256_storeu_ps(var_out + dx, var);
        _mm256_storeu_ps(sum_out + dx, s);
    }
    for (uint64_t dx = 0; dx < end; dx += 8) {
        const __m256 var = _mm256_loadu_ps(var_out + dx), s = _mm256_loadu_ps(sum_out + dx);
        const __m256 products = _mm256_loadu_ps(most + dx), within = _mm256_loadu_ps(limit + dx);
        const __m256 g = _mm256_sqrt_ps(var);
        const __m256 bound =
            _mm256_add_ps(products, _mm256_mul_ps(_mm256_set1_ps(k.spread_norm), _mm256_sqrt_ps(_mm256_max_ps(within, zero))));
        const EightVerdict v = verdict_eights(k, k.most_base, bound, g, s, floor, most + dx, limit + dx, kind + dx);
        count.bounded += static_cast<uint64_t>(__builtin_popcount(v.sure));
        count.ruled_out += static_cast<uint64_t>(__builtin_popcount(v.out));
    }
    _mm256_zeroupper();
    return end;
}
#endif

ProxyBound::RowCount ProxyBound::classify_row(bool eight_wide, uint64_t dy, float floor, float* __restrict most,
                                              float* __restrict limit, uint8_t* __restrict kind) const {
    RowCount count;
    const uint64_t sw = span_.sw, x1 = cx_[1], x2 = cx_[2], tw = tw_;
    const uint32_t* r0 = &span_.sums[(dy + cy_[0]) * sw];
    const uint32_t* r1 = &span_.sums[(dy + cy_[1]) * sw];
    const uint32_t* r2 = &span_.sums[(dy + cy_[2]) * sw];
    const uint64_t* top = &span_.squares[dy * sw];
    const uint64_t* bottom = &span_.squares[(dy + th_) * sw];
    const Constants k = k_;
    // Per window, in proxy units: the window's sum s and sum of squares q
    // (exact), var = q - s^2 / n in double precision, then in single
    // precision g = root(var), the products P = sum m_b S_b, the blocks'
    // deviations D_b = S_b - share_b s, their spread B = sum D_b^2 / n_b about
    // the window's mean, within = var - B and the bound P + R root(within)
    // (see `init_coarse`).
    auto classify = [&](uint64_t dx, float g, float within, float s, float products, float& m, float& l) {
        m = (products + k.spread_norm * std::sqrt(std::max(within, 0.0f))) * 0.1f + g * k.most_root +
            s * k.most_sum + k.most_base;
        l = g * k.limit_scale - k.limit_offset;
        const bool zero = g < k.zero_root, sure = !zero && g >= k.sure_root;
        const bool out = sure && floor > 0 && m < floor * l;
        kind[dx] = zero ? (floor > 0 ? 3 : 1) : !sure ? 2 : out ? 3 : 0;
        count.bounded += sure;
        count.ruled_out += out;
    };
    uint64_t dx = 0;
#if defined(QUORIN_AVX2)
    if (eight_wide) dx = classify_eights(dy, floor, most, limit, kind, count);
#else
    (void)eight_wide;
#endif
#if defined(__SSE2__)
    const __m128i exponent = _mm_set1_epi64x(0x4330000000000000);
    const __m128d two52 = _mm_set1_pd(0x1p52), inv_n = _mm_set1_pd(1 / n_);
    const __m128 zero = _mm_setzero_ps();
    const __m128 m0 = _mm_set1_ps(mean_[0]), m1 = _mm_set1_ps(mean_[1]), m2 = _mm_set1_ps(mean_[2]),
                 m3 = _mm_set1_ps(mean_[3]);
    const __m128 w0 = _mm_set1_ps(share_[0]), w1 = _mm_set1_ps(share_[1]), w2 = _mm_set1_ps(share_[2]),
                 w3 = _mm_set1_ps(share_[3]);
    const __m128 i0 = _mm_set1_ps(inv_n_[0]), i1 = _mm_set1_ps(inv_n_[1]), i2 = _mm_set1_ps(inv_n_[2]),
                 i3 = _mm_set1_ps(inv_n_[3]);
    auto at = [](const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    auto box = [](__m128i a, __m128i b, __m128i c, __m128i d) {  // a - b - c + d, wrapping
        return _mm_add_epi32(_mm_sub_epi32(_mm_sub_epi32(a, b), c), d);
    };
    for (; dx + 4 <= nx_; dx += 4) {
        const __m128i c00 = at(r0 + dx), c01 = at(r0 + dx + x1), c02 = at(r0 + dx + x2);
        const __m128i c10 = at(r1 + dx), c11 = at(r1 + dx + x1), c12 = at(r1 + dx + x2);
        const __m128i c20 = at(r2 + dx), c21 = at(r2 + dx + x1), c22 = at(r2 + dx + x2);
        const __m128 S0 = _mm_cvtepi32_ps(box(c11, c01, c10, c00)), S1 = _mm_cvtepi32_ps(box(c12, c02, c11, c01));
        const __m128 S2 = _mm_cvtepi32_ps(box(c21, c11, c20, c10)), S3 = _mm_cvtepi32_ps(box(c22, c12, c21, c11));
        const __m128i si = box(c22, c02, c20, c00);
        const __m128 var = sse2_window_variance(top + dx, bottom + dx, tw, si, exponent, two52, inv_n);
        const __m128 s = _mm_cvtepi32_ps(si);
        const __m128 products = _mm_add_ps(_mm_add_ps(_mm_mul_ps(m0, S0), _mm_mul_ps(m1, S1)),
                                           _mm_add_ps(_mm_mul_ps(m2, S2), _mm_mul_ps(m3, S3)));
        const __m128 D0 = _mm_sub_ps(S0, _mm_mul_ps(w0, s)), D1 = _mm_sub_ps(S1, _mm_mul_ps(w1, s));
        const __m128 D2 = _mm_sub_ps(S2, _mm_mul_ps(w2, s)), D3 = _mm_sub_ps(S3, _mm_mul_ps(w3, s));
        const __m128 between = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_mul_ps(D0, D0), i0), _mm_mul_ps(_mm_mul_ps(D1, D1), i1)),
                                          _mm_add_ps(_mm_mul_ps(_mm_mul_ps(D2, D2), i2), _mm_mul_ps(_mm_mul_ps(D3, D3), i3)));
        const __m128 within = _mm_add_ps(
            _mm_sub_ps(_mm_mul_ps(var, _mm_set1_ps(k.var_up)), _mm_mul_ps(between, _mm_set1_ps(k.between_down))),
            _mm_set1_ps(k.var_slack));
        const __m128 g = _mm_sqrt_ps(var);
        const __m128 bound =
            _mm_add_ps(products, _mm_mul_ps(_mm_set1_ps(k.spread_norm), _mm_sqrt_ps(_mm_max_ps(within, zero))));
        verdict_fours(k, k.most_base, bound, g, s, floor, most + dx, limit + dx, kind + dx, count);
    }
#endif
    for (; dx < nx_; ++dx) {
        const float S[4] = {static_cast<float>(r1[dx + x1] - r0[dx + x1] - r1[dx] + r0[dx]),
                            static_cast<float>(r1[dx + x2] - r0[dx + x2] - r1[dx + x1] + r0[dx + x1]),
                            static_cast<float>(r2[dx + x1] - r1[dx + x1] - r2[dx] + r1[dx]),
                            static_cast<float>(r2[dx + x2] - r1[dx + x2] - r2[dx + x1] + r1[dx + x1])};
        const uint32_t si = span_.box(dx, dy, tw_, th_);
        const double sd = si, q = static_cast<double>(span_.box_squares(dx, dy, tw_, th_));
        const float var = std::max(static_cast<float>(q - sd * sd / n_), 0.0f), s = static_cast<float>(si);
        float products = 0, between = 0;
        for (size_t b = 0; b < 4; ++b) {
            products += mean_[b] * S[b];
            const float D = S[b] - share_[b] * s;
            between += D * D * inv_n_[b];
        }
        const float within = (var * k.var_up - between * k.between_down) + k.var_slack;
        classify(dx, std::sqrt(var), within, s, products, most[dx], limit[dx]);
    }
    return count;
}

void ProxyBound::init_shape(const ShapePattern& p, ShapeTerms& s) const {
    if (!s.usable) return;
    // As the coarse bound's `most_base`, with the shape's own terms: rest
    // times what g may fall short of the proxies' spread by, and what the
    // single-precision sum b = a K + c S + rest g and its tenth may lose (a
    // part in 2^21 of the largest b can be, four times over).
    const double up = 1 + 0x1p-20;
    s.base = static_cast<float>(
        (proxy_term_ + rounding_ * tn_ * (var_root_ / 10 + 2 * root_n_ * kProxyError + table_root_ + 1) +
         (p.rest_exact * var_root_ + p.magnitude * 0x1p-19) / 10) *
        up);
}

#if defined(QUORIN_AVX2)
QUORIN_AVX2 uint64_t ProxyBound::shape_eights(const ShapeTerms& p, uint64_t dy, uint64_t x0, uint64_t x1, float floor,
                                              float* __restrict most, float* __restrict limit,
                                              uint8_t* __restrict kind, RowCount& count) const {
    const uint64_t sw = span_.sw, tw = tw_;
    const uint32_t* top_sums = &span_.sums[dy * sw];
    const uint32_t* bottom_sums = &span_.sums[(dy + th_) * sw];
    const uint64_t* top = &span_.squares[dy * sw];
    const uint64_t* bottom = &span_.squares[(dy + th_) * sw];
    const Constants k = k_;
    const __m256i exponent = _mm256_set1_epi64x(0x4330000000000000);
    const __m256d two52 = _mm256_set1_pd(0x1p52), inv_n = _mm256_set1_pd(1 / n_);
    const uint64_t *plus = p.plus.data(), *minus = p.minus.data();
    const size_t np = p.plus.size(), nm = p.minus.size();
    uint64_t bounded = 0, ruled_out = 0;
    // The windows dx .. dx + 7 from their K.
    auto finish = [&](uint64_t dx, __m256i K) __attribute__((always_inline, target("avx2"))) {
        const __m256i si = avx2_box(avx2_at(bottom_sums + dx + tw), avx2_at(top_sums + dx + tw),
                                    avx2_at(bottom_sums + dx), avx2_at(top_sums + dx));
        const __m256 var = avx2_window_variance(top + dx, bottom + dx, tw, si, exponent, two52, inv_n);
        const __m256 s = _mm256_cvtepi32_ps(si), g = _mm256_sqrt_ps(var);
        const __m256 b = _mm256_add_ps(
            _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(p.a), _mm256_cvtepi32_ps(K)), _mm256_mul_ps(_mm256_set1_ps(p.c), s)),
            _mm256_mul_ps(_mm256_set1_ps(p.rest), g));
        const EightVerdict v =
            verdict_eights(k, p.base, b, g, s, floor, most + (dx - x0), limit + (dx - x0), kind + (dx - x0));
        bounded += static_cast<uint64_t>(__builtin_popcount(v.sure));
        ruled_out += static_cast<uint64_t>(__builtin_popcount(v.out));
    };
    // K of 32 windows at a time, in four independent sums (whole numbers:
    // their order does not matter), each corner's offset read once.
    uint64_t dx = x0;
    for (; dx + 32 <= x1; dx += 32) {
        const uint32_t* corner = top_sums + dx;
        __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0;
        for (size_t i = 0; i < np; ++i) {
            const uint32_t* q = corner + plus[i];
            a0 = _mm256_add_epi32(a0, avx2_at(q)), a1 = _mm256_add_epi32(a1, avx2_at(q + 8));
            a2 = _mm256_add_epi32(a2, avx2_at(q + 16)), a3 = _mm256_add_epi32(a3, avx2_at(q + 24));
        }
        for (size_t i = 0; i < nm; ++i) {
            const uint32_t* q = corner + minus[i];
            a0 = _mm256_sub_epi32(a0, avx2_at(q)), a1 = _mm256_sub_epi32(a1, avx2_at(q + 8));
            a2 = _mm256_sub_epi32(a2, avx2_at(q + 16)), a3 = _mm256_sub_epi32(a3, avx2_at(q + 24));
        }
        finish(dx, a0), finish(dx + 8, a1), finish(dx + 16, a2), finish(dx + 24, a3);
    }
    for (; dx + 8 <= x1; dx += 8) {
        const uint32_t* corner = top_sums + dx;
        __m256i a0 = _mm256_setzero_si256(), b0 = a0;
        for (size_t i = 0; i < np; ++i) a0 = _mm256_add_epi32(a0, avx2_at(corner + plus[i]));
        for (size_t i = 0; i < nm; ++i) b0 = _mm256_add_epi32(b0, avx2_at(corner + minus[i]));
        finish(dx, _mm256_sub_epi32(a0, b0));
    }
    count.bounded += bounded, count.ruled_out += ruled_out;
    _mm256_zeroupper();
    return dx;
}
#endif

ProxyBound::RowCount ProxyBound::classify_shape(bool close, bool eight_wide, uint64_t dy, uint64_t x0, uint64_t x1,
                                                float floor, float* __restrict most, float* __restrict limit,
                                                uint8_t* __restrict kind) const {
    const ShapeTerms& p = close ? close_ : rough_;
    RowCount count;
    uint64_t dx = x0;
#if defined(QUORIN_AVX2)
    if (eight_wide) dx = shape_eights(p, dy, x0, x1, floor, most, limit, kind, count);
#else
    (void)eight_wide;
#endif
    const uint64_t sw = span_.sw, tw = tw_;
    const uint32_t* top_sums = &span_.sums[dy * sw];
    const uint32_t* bottom_sums = &span_.sums[(dy + th_) * sw];
    const uint64_t* top = &span_.squares[dy * sw];
    const uint64_t* bottom = &span_.squares[(dy + th_) * sw];
    const Constants k = k_;
    // Per window: K and the window's sum s and sum of squares q (exact), var
    // = q - s^2 / n in double precision, then in single precision g =
    // root(var) and the bound b = a K + c s + rest g (see `ShapePattern`).
#if defined(__SSE2__)
    const __m128i exponent = _mm_set1_epi64x(0x4330000000000000);
    const __m128d two52 = _mm_set1_pd(0x1p52), inv_n = _mm_set1_pd(1 / n_);
    auto at = [](const uint32_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
    for (; dx + 4 <= x1; dx += 4) {
        const uint32_t* corner = top_sums + dx;
        __m128i kp = _mm_setzero_si128(), km = kp;
        for (uint64_t off : p.plus) kp = _mm_add_epi32(kp, at(corner + off));
        for (uint64_t off : p.minus) km = _mm_add_epi32(km, at(corner + off));
        const __m128i K = _mm_sub_epi32(kp, km);
        const __m128i si = _mm_add_epi32(
            _mm_sub_epi32(_mm_sub_epi32(at(bottom_sums + dx + tw), at(top_sums + dx + tw)), at(bottom_sums + dx)),
            at(top_sums + dx));
        const __m128 var = sse2_window_variance(top + dx, bottom + dx, tw, si, exponent, two52, inv_n);
        const __m128 s = _mm_cvtepi32_ps(si), g = _mm_sqrt_ps(var);
        const __m128 b = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(p.a), _mm_cvtepi32_ps(K)), _mm_mul_ps(_mm_set1_ps(p.c), s)),
                                    _mm_mul_ps(_mm_set1_ps(p.rest), g));
        verdict_fours(k, p.base, b, g, s, floor, most + (dx - x0), limit + (dx - x0), kind + (dx - x0), count);
    }
#endif
    for (; dx < x1; ++dx) {
        uint32_t K = 0;
        for (uint64_t off : p.plus) K += top_sums[dx + off];
        for (uint64_t off : p.minus) K -= top_sums[dx + off];
        const uint32_t si = bottom_sums[dx + tw] - top_sums[dx + tw] - bottom_sums[dx] + top_sums[dx];
        const double sd = si, q = static_cast<double>(bottom[dx + tw] - top[dx + tw] - bottom[dx] + top[dx]);
        const float var = std::max(static_cast<float>(q - sd * sd * (1 / n_)), 0.0f), s = static_cast<float>(si);
        const float g = std::sqrt(var);
        const float b = (p.a * static_cast<float>(static_cast<int32_t>(K)) + p.c * s) + p.rest * g;
        const float m = (b * 0.1f + g * k.most_root) + (s * k.most_sum + p.base);
        const float l = g * k.limit_scale - k.limit_offset;
        const bool zero = g < k.zero_root, sure = !zero && g >= k.sure_root;
        const bool out = sure && floor > 0 && m < floor * l;
        most[dx - x0] = m, limit[dx - x0] = l;
        kind[dx - x0] = zero ? (floor > 0 ? 3 : 1) : !sure ? 2 : out ? 3 : 0;
        count.bounded += sure;
        count.ruled_out += out;
    }
    return count;
}

#if defined(QUORIN_AVX2)
QUORIN_AVX2 inline __m256d avx2_box_sums(const uint32_t* top, const uint32_t* bottom, uint64_t w) {
    auto at = [](const uint32_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
    return _mm256_cvtepi32_pd(
        _mm_add_epi32(_mm_sub_epi32(_mm_sub_epi32(at(bottom + w), at(top + w)), at(bottom)), at(top)));
}
QUORIN_AVX2 inline __m256d avx2_box_squares(const uint64_t* top, const uint64_t* bottom, uint64_t w) {
    const __m256i Q = avx2_box2(avx2_at(bottom + w), avx2_at(top + w), avx2_at(bottom), avx2_at(top));
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(Q, _mm256_set1_epi64x(0x4330000000000000))),
                         _mm256_set1_pd(0x1p52));
}

QUORIN_AVX2 void ProxyBound::block_tests_avx2(bool fine, uint64_t dx, uint64_t dy, BlockTests& out) const {
    const Partition& p = fine ? fine_ : coarse_;
    const double extra = var_root_ / 10 + root_n_ * kProxyError + table_root_;
    const double most_scale = rounding_ * tn_, inv_sum = 1 / (10 * root_n_), sum_base = root_n_ * kProxyError;
    const double lo = 1 - 0x1p-48, hi = 1 + 0x1p-48, inv_n = 1 / n_;
    const uint64_t sw = span_.sw;
    const __m256d zero = _mm256_setzero_pd(), sign = _mm256_set1_pd(-0.0), tiny = _mm256_set1_pd(0x1p-48);
    const __m128 up_single = _mm_set1_ps(1.0f + 0x1p-20f);
    __m256d bound = zero, terms = zero;
    for (const Block& b : p.blocks) {
        const size_t top = (dy + b.y) * sw + dx + b.x, bottom = (dy + b.y + b.h) * sw + dx + b.x;
        const __m256d s = avx2_box_sums(&span_.sums[top], &span_.sums[bottom], b.w);
        const __m256d q = avx2_box_squares(&span_.squares[top], &span_.squares[bottom], b.w);
        const __m256d rad = _mm256_add_pd(
            _mm256_max_pd(_mm256_sub_pd(q, _mm256_mul_pd(_mm256_mul_pd(s, s), _mm256_set1_pd(1 / b.n))), zero),
            _mm256_mul_pd(q, tiny));
        const __m256d e = _mm256_cvtps_pd(_mm_mul_ps(_mm_sqrt_ps(_mm256_cvtpd_ps(rad)), up_single));
        const __m256d part = _mm256_mul_pd(_mm256_set1_pd(b.spread), e),
                      product = _mm256_mul_pd(_mm256_set1_pd(b.mean), s);
        bound = _mm256_add_pd(bound, _mm256_add_pd(product, part));
        terms = _mm256_add_pd(terms, _mm256_add_pd(_mm256_andnot_pd(sign, product), part));
    }
    const __m256d B =
        _mm256_add_pd(_mm256_add_pd(bound, _mm256_set1_pd(p.slack)), _mm256_mul_pd(terms, _mm256_set1_pd(0x1p-46)));
    const __m256d s = avx2_box_sums(&span_.sums[dy * sw + dx], &span_.sums[(dy + th_) * sw + dx], tw_);
    const __m256d q = avx2_box_squares(&span_.squares[dy * sw + dx], &span_.squares[(dy + th_) * sw + dx], tw_);
    const __m256d tenth = _mm256_set1_pd(0.1), vlo = _mm256_set1_pd(lo), vhi = _mm256_set1_pd(hi),
                  vextra = _mm256_set1_pd(extra);
    const __m256d g =
        _mm256_sqrt_pd(_mm256_max_pd(_mm256_sub_pd(q, _mm256_mul_pd(_mm256_mul_pd(s, s), _mm256_set1_pd(inv_n))), zero));
    const __m256d d_lo = _mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(_mm256_mul_pd(g, vlo), tenth), vextra), vlo);
    const __m256d d_hi = _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(g, vhi), tenth), vextra), vhi);
    const __m256d sum_part = _mm256_add_pd(
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(s, _mm256_set1_pd(inv_sum)), _mm256_set1_pd(sum_base)), d_hi),
        _mm256_set1_pd(1));
    const __m256d most = _mm256_add_pd(
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(B, tenth), _mm256_mul_pd(_mm256_andnot_pd(sign, B), tiny)),
                      _mm256_set1_pd(proxy_term_)),
        _mm256_mul_pd(_mm256_set1_pd(most_scale), sum_part));
    _mm256_storeu_pd(out.most, most);
    _mm256_storeu_pd(out.least, d_lo);
    _mm256_zeroupper();
}
#endif

void ProxyBound::block_tests(bool fine, uint64_t dx, uint64_t dy, BlockTests& out) const {
#if defined(QUORIN_AVX2)
    if (cpu_has_avx2()) return block_tests_avx2(fine, dx, dy, out);
#endif
    const Partition& p = fine ? fine_ : coarse_;
    // The window's spread from its exact proxy sums, as the exact scoring's
    // spread lies within `extra` of a tenth of it; what can make its sum of
    // products come out larger than the bound, as in `init_coarse`.
    const double extra = var_root_ / 10 + root_n_ * kProxyError + table_root_;
    // Multiplied by the reciprocals of 10, n and 10 root n rather than
    // divided: a rounding or two more, which the factors lo and hi (2^-48)
    // and the 2^-50 of var_root cover many times over.
    const double most_scale = rounding_ * tn_, inv_sum = 1 / (10 * root_n_), sum_base = root_n_ * kProxyError;
    const double lo = 1 - 0x1p-48, hi = 1 + 0x1p-48, inv_n = 1 / n_, tenth = 0.1;
    // A block's spread e = root(q - s^2 / n_b) from its exact sums, with
    // what double precision may take off q - s^2 / n_b put back.
#if defined(__SSE2__)
    const uint64_t sw = span_.sw;
    const __m128i exponent = _mm_set1_epi64x(0x4330000000000000);
    const __m128d two52 = _mm_set1_pd(0x1p52), zero = _mm_setzero_pd(), sign = _mm_set1_pd(-0.0);
    const __m128d tiny = _mm_set1_pd(0x1p-48);
    auto at = [](const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); };
    auto sums_of = [&](const uint32_t* top, const uint32_t* bottom, uint64_t w) {
        return _mm_add_epi32(_mm_sub_epi32(_mm_sub_epi32(at(bottom + w), at(top + w)), at(bottom)), at(top));
    };
    auto squares_of = [&](const uint64_t* top, const uint64_t* bottom, uint64_t w, size_t h) {
        const __m128i Q =
            _mm_add_epi64(_mm_sub_epi64(_mm_sub_epi64(at(bottom + w + 2 * h), at(top + w + 2 * h)), at(bottom + 2 * h)),
                          at(top + 2 * h));
        return _mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(Q, exponent)), two52);
    };
    auto half = [](__m128i S, size_t h) {
        return _mm_cvtepi32_pd(h ? _mm_shuffle_epi32(S, _MM_SHUFFLE(1, 0, 3, 2)) : S);
    };
    // The four roots at a time in single precision: the narrowing and the
    // root each lose at most 2^-24 of the value, which the factor 1 + 2^-20
    // gives back with room to spare.
    const __m128 up_single = _mm_set1_ps(1.0f + 0x1p-20f);
    __m128d bound[2] = {zero, zero}, terms[2] = {zero, zero};
    for (const Block& b : p.blocks) {
        const __m128i S =
            sums_of(&span_.sums[(dy + b.y) * sw + dx + b.x], &span_.sums[(dy + b.y + b.h) * sw + dx + b.x], b.w);
        const uint64_t* qt = &span_.squares[(dy + b.y) * sw + dx + b.x];
        const uint64_t* qb = &span_.squares[(dy + b.y + b.h) * sw + dx + b.x];
        const __m128d mean = _mm_set1_pd(b.mean), spread = _mm_set1_pd(b.spread), inv = _mm_set1_pd(1 / b.n);
        __m128d rad[2];
        for (size_t h = 0; h < 2; ++h) {
            const __m128d q = squares_of(qt, qb, b.w, h), s = half(S, h);
            rad[h] =
                _mm_add_pd(_mm_max_pd(_mm_sub_pd(q, _mm_mul_pd(_mm_mul_pd(s, s), inv)), zero), _mm_mul_pd(q, tiny));
        }
        const __m128 root =
            _mm_mul_ps(_mm_sqrt_ps(_mm_movelh_ps(_mm_cvtpd_ps(rad[0]), _mm_cvtpd_ps(rad[1]))), up_single);
        const __m128d e[2] = {_mm_cvtps_pd(root), _mm_cvtps_pd(_mm_movehl_ps(root, root))};
        for (size_t h = 0; h < 2; ++h) {
            const __m128d part = _mm_mul_pd(spread, e[h]), product = _mm_mul_pd(mean, half(S, h));
            bound[h] = _mm_add_pd(bound[h], _mm_add_pd(product, part));
            terms[h] = _mm_add_pd(terms[h], _mm_add_pd(_mm_andnot_pd(sign, product), part));
        }
    }
    const __m128d slack = _mm_set1_pd(p.slack), rounding = _mm_set1_pd(0x1p-46);
    const __m128i S = sums_of(&span_.sums[dy * sw + dx], &span_.sums[(dy + th_) * sw + dx], tw_);
    const __m128d vinv_n = _mm_set1_pd(inv_n), vtenth = _mm_set1_pd(tenth), vlo = _mm_set1_pd(lo), vhi = _mm_set1_pd(hi);
    const __m128d vextra = _mm_set1_pd(extra), vmost = _mm_set1_pd(most_scale), vinv_sum = _mm_set1_pd(inv_sum);
    const __m128d vbase = _mm_set1_pd(sum_base), one = _mm_set1_pd(1), vterm = _mm_set1_pd(proxy_term_);
    for (size_t h = 0; h < 2; ++h) {
        const __m128d B = _mm_add_pd(_mm_add_pd(bound[h], slack), _mm_mul_pd(terms[h], rounding));
        const __m128d q = squares_of(&span_.squares[dy * sw + dx], &span_.squares[(dy + th_) * sw + dx], tw_, h);
        const __m128d s = half(S, h);
        const __m128d g = _mm_sqrt_pd(_mm_max_pd(_mm_sub_pd(q, _mm_mul_pd(_mm_mul_pd(s, s), vinv_n)), zero));
        const __m128d d_lo = _mm_mul_pd(_mm_sub_pd(_mm_mul_pd(_mm_mul_pd(g, vlo), vtenth), vextra), vlo);
        const __m128d d_hi = _mm_mul_pd(_mm_add_pd(_mm_mul_pd(_mm_mul_pd(g, vhi), vtenth), vextra), vhi);
        const __m128d sum_part = _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(s, vinv_sum), vbase), d_hi), one);
        const __m128d most =
            _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(B, vtenth), _mm_mul_pd(_mm_andnot_pd(sign, B), tiny)), vterm),
                       _mm_mul_pd(vmost, sum_part));
        _mm_storeu_pd(out.most + 2 * h, most);
        _mm_storeu_pd(out.least + 2 * h, d_lo);
    }
#else
    for (uint64_t k = 0; k < 4; ++k) {
        double bound = 0, terms = 0;
        for (const Block& b : p.blocks) {
            const double s = span_.box(dx + k + b.x, dy + b.y, b.w, b.h);
            const double q = static_cast<double>(span_.box_squares(dx + k + b.x, dy + b.y, b.w, b.h));
            const double e = static_cast<double>(
                std::sqrt(static_cast<float>(std::max(q - s * s / b.n, 0.0) + q * 0x1p-48)) * (1.0f + 0x1p-20f));
            bound += b.mean * s + b.spread * e;
            terms += std::abs(b.mean * s) + b.spread * e;
        }
        const double B = bound + p.slack + terms * 0x1p-46;
        const double s = span_.box(dx + k, dy, tw_, th_),
                     q = static_cast<double>(span_.box_squares(dx + k, dy, tw_, th_));
        const double g = std::sqrt(std::max(q - s * s * inv_n, 0.0));
        const double d_hi = (g * hi * tenth + extra) * hi;
        out.least[k] = (g * lo * tenth - extra) * lo;
        out.most[k] = B * tenth + std::abs(B) * 0x1p-48 + proxy_term_ + most_scale * (s * inv_sum + sum_base + d_hi + 1);
    }
#endif
}

#if defined(QUORIN_AVX2)
QUORIN_AVX2 uint64_t bound_scores_avx2(double slack, double rt, double tn, const double* squares, const double* spreads,
                                       uint64_t count, double* __restrict bounds) {
    const __m256d vs = _mm256_set1_pd(slack), vr = _mm256_set1_pd(rt), vt = _mm256_set1_pd(tn);
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1);
    uint64_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m256d root = _mm256_sqrt_pd(_mm256_add_pd(_mm256_max_pd(_mm256_loadu_pd(squares + k), zero), one));
        const __m256d top = _mm256_add_pd(_mm256_add_pd(_mm256_loadu_pd(bounds + k), vs), _mm256_mul_pd(vr, root));
        _mm256_storeu_pd(bounds + k, _mm256_div_pd(top, _mm256_mul_pd(_mm256_loadu_pd(spreads + k), vt)));
    }
    _mm256_zeroupper();
    return k;
}
#endif

// A row of block bounds made the most their windows can score: (bound +
// slack + rt root(q + 1)) / (d tn), with rt the rounding of the exact sum of
// products and of the bound's own sums times tn, q a window's sum of squares
// and d its spread.
void bound_scores_row(double slack, double rt, double tn, const double* squares, const double* spreads, uint64_t count,
                      double* __restrict bounds) {
    uint64_t k = 0;
#if defined(QUORIN_AVX2)
    if (cpu_has_avx2()) k = bound_scores_avx2(slack, rt, tn, squares, spreads, count, bounds);
#endif
#if defined(__SSE2__)
    const __m128d vs = _mm_set1_pd(slack), vr = _mm_set1_pd(rt), vt = _mm_set1_pd(tn);
    const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1);
    for (; k + 2 <= count; k += 2) {
        const __m128d root = _mm_sqrt_pd(_mm_add_pd(_mm_max_pd(_mm_loadu_pd(squares + k), zero), one));
        const __m128d top = _mm_add_pd(_mm_add_pd(_mm_loadu_pd(bounds + k), vs), _mm_mul_pd(vr, root));
        _mm_storeu_pd(bounds + k, _mm_div_pd(top, _mm_mul_pd(_mm_loadu_pd(spreads + k), vt)));
    }
#endif
    for (; k < count; ++k)
        bounds[k] = (bounds[k] + slack + rt * std::sqrt(std::max(squares[k], 0.0) + 1)) / (spreads[k] * tn);
}

// Counts how often a test rules out; one that rules out fewer than a quarter
// of the windows it saw (after `trial` of them) costs more than it saves.
struct Efficacy {
    uint64_t checked = 0, ruled_out = 0;
    bool worth(uint64_t trial) const { return checked < trial || ruled_out * 4 >= checked; }
};

// The rows of windows from `dy` on, scored from the summed tables of the
// levels, only those an upper bound of their score leaves when `bounded`.
void search_table_rows(const SpanLevels& span, const ScaledTemplate& t, uint64_t dy, uint64_t step,
                       const FindOpts& opts, uint64_t side, Best& best) {
    const uint64_t cw = span.cw, th = t.th, tw = t.tw, nx = cw - tw + 1;
    const double n = t.n, tn = t.tn;
    std::optional<BlockBound> bound;
    if (side) bound.emplace(span, t, side);
    // How far the exact sum of products may come out above its true value:
    // each of the eight lanes adds padded * th / 8 products in 32 bits.
    const double rounding = (static_cast<double>(t.padded * th) / 8 + 8) * std::ldexp(1.0, -23) + 1e-7;
    thread_local std::vector<double> sums, squares, spreads, bounds;
    thread_local std::vector<uint64_t> open, scored;
    thread_local std::vector<float> dots;
    sums.resize(nx), squares.resize(nx), spreads.resize(nx), bounds.resize(nx);
    uint64_t checked = 0, ruled_out = 0;
    for (; dy + th <= span.ch; dy += step) {
        // Where the bound rules out few windows (noise), finer blocks bound
        // better at four times the cost; where those fail too, it costs more
        // than it saves.
        if (bound && checked >= 2 * nx / step && ruled_out * 4 < checked) {
            if (bound->side() == 4)
                bound.emplace(span, t, 8);
            else
                bound.reset();
            checked = ruled_out = 0;
        }
        box_row(span, span.sums, dy, tw, th, nx, sums.data());
        box_row(span, span.squares, dy, tw, th, nx, squares.data());
        spread_row(sums.data(), squares.data(), n, nx, spreads.data());
        if (bound) {
            bound->row(dy, bounds.data());
            bound_scores_row(bound->slack(), (rounding + bound->float_rounding()) * tn, tn, squares.data(),
                             spreads.data(), nx, bounds.data());
        }
        // The row's windows to score, against the floor at its start: one
        // that a later floor would have ruled out scores under that floor, so
        // it cannot change the answer (under the minimum, or under the best).
        // Scored together, four at a time, then taken in order.
        const bool floored = bound && (best.scored || opts.min);
        const double floor = floored ? (best.scored ? (opts.min ? std::max(best.score, *opts.min) : best.score) : *opts.min) : 0;
        open.clear();
        for (uint64_t dx = 0; dx < nx; dx += step) {
            if (spreads[dx] >= 1 && floored) {
                // Only a window that may beat the best so far, or reach the
                // minimum before anything was scored, needs its exact score.
                ++checked;
                if (bounds[dx] + 1e-9 < floor) {
                    ++ruled_out;
                    continue;
                }
            }
            open.push_back(dx);
        }
        scored.clear();
        for (uint64_t dx : open)
            if (spreads[dx] >= 1) scored.push_back(dx);
        dots.resize(scored.size());
        window_dots(&span.levels[dy * cw], scored.data(), scored.size(), cw, t.rows.data(), t.padded, th, dots.data());
        for (size_t i = 0, j = 0; i < open.size(); ++i) {
            const uint64_t dx = open[i];
            const double d = spreads[dx];
            const double score = d >= 1 ? static_cast<double>(dots[j++]) / (d * tn) : 0;
            if (!best.scored || score > best.score) best = Best{true, score, dx, dy, tw, th};
        }
    }
}

// What a search's answer depends on besides the rectangle's pixels: the
// options and the picture's levels, as bytes.
std::string search_key(const PageImage& image, const FindOpts& opts) {
    std::string key;
    auto put = [&key](const auto& v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
    put(opts.scales.size());
    for (double s : opts.scales) put(s);
    put(opts.step);
    put(opts.min.has_value());
    put(opts.min.value_or(0.0));
    put(image.width);
    put(image.height);
    key.append(image.levels.begin(), image.levels.end());
    return key;
}

// The first of the windows from, from + step, ... before `end` that the row
// pass did not rule out (kind 3), or `end`.
uint64_t next_open(const uint8_t* kind, uint64_t from, uint64_t end, uint64_t step) {
#if defined(__SSE2__)
    // Sixteen at a time; a step of 2 looks at the even ones of them alone.
    const int wanted = step == 1 ? 0xFFFF : 0x5555;
    while (from + 16 <= end) {
        const int closed = _mm_movemask_epi8(_mm_cmpeq_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(kind + from)), _mm_set1_epi8(3)));
        const int open = ~closed & wanted;
        if (open) return from + static_cast<uint64_t>(__builtin_ctz(static_cast<unsigned>(open)));
        from += 16;
    }
#endif
    while (from < end && kind[from] == 3) from += step;
    return std::min(from, end);
}

// The floor a window must beat to change the answer; none (0) before anything
// was scored without a minimum, or while the best is not above 0.
double floor_of(const Best& best, const FindOpts& opts) {
    const double f = best.scored ? (opts.min ? std::max(best.score, *opts.min) : best.score) : opts.min.value_or(0);
    return f > 1e-6 ? f - 1e-6 : 0;
}

void search_scale(SpanData& data, const ScaledTemplate& t, uint64_t step, const FindOpts& opts, TemplateSearch how,
                  Best& best) {
    const uint64_t th = t.th, tw = t.tw;
    // The bound is worked out for every window of a row; with a coarse step
    // most of that work would be for windows that are never scored.
    const bool bounded = how != TemplateSearch::every_window && step <= 2;
    const bool eight_wide = how == TemplateSearch::bounded && cpu_has_avx2();
    uint64_t dy = 0, side = bounded ? 4 : 0;
    // The proxies of a window must sum to less than 2^31.
    if (bounded && t.n * 2550 < 0x1p31) {
        ProxyBound bound(data.proxies(), t);
        const uint64_t nx = bound.row_length();
        const double tn = bound.template_norm();
        thread_local std::vector<float> most, limit;
        thread_local std::vector<uint8_t> kind;
        most.resize(nx), limit.resize(nx), kind.resize(nx);
        Efficacy coarse, blocks, fine, shaped;
        // Once the coarse bound fails (noise), the template's shape bounds
        // the rows left while it rules out enough.
        bool by_shape = false;
        thread_local std::vector<float> close_most, close_limit;
        thread_local std::vector<uint8_t> close_kind;
        close_most.resize(8), close_limit.resize(8), close_kind.resize(8);
        uint64_t close_at = nx;
        for (; dy + th <= data.ch; dy += step) {
            const double row_floor = floor_of(best, opts);
            bool failed = false;
            for (;;) {
                Efficacy& use = by_shape ? shaped : coarse;
                const auto count =
                    by_shape ? bound.classify_shape(false, eight_wide, dy, 0, nx, static_cast<float>(row_floor),
                                                    most.data(), limit.data(), kind.data())
                             : bound.classify_row(eight_wide, dy, static_cast<float>(row_floor), most.data(),
                                                  limit.data(), kind.data());
                use.checked += count.bounded, use.ruled_out += count.ruled_out;
                if (use.worth(64)) break;
                if (by_shape || !bound.shaped() || row_floor <= 0) {
                    failed = true;
                    break;
                }
                by_shape = true;  // this row again, by the shape
                bound.use_shapes();
            }
            close_at = nx;
            if (failed) {
                // Noise: the rows left go to the summed tables and their
                // bound by blocks, 4 x 4 or, where those fail too (tried on
                // this row), 8 x 8.
                Efficacy probe;
                ProxyBound::BlockTests tests;
                for (uint64_t dx = 0; dx + 4 <= nx && probe.checked < 64 && row_floor > 0; dx += 4) {
                    bound.block_tests(true, dx, dy, tests);
                    for (uint64_t k = 0; k < 4; ++k)
                        if (kind[dx + k] == 0) {
                            ++probe.checked;
                            probe.ruled_out += tests.rules_out(k, row_floor, tn);
                        }
                }
                if (!probe.worth(64)) side = 8;
                break;
            }
            // The blocks' own spreads, 2 x 2 then 4 x 4, four windows at a
            // time: the coarse bound's survivors gather at edges.
            uint64_t group[2] = {nx, nx};
            ProxyBound::BlockTests tests[2];
            auto block_test = [&](size_t level, Efficacy& use, uint64_t dx, double floor) {
                if (!use.worth(64)) return false;
                const uint64_t at = std::min(dx & ~uint64_t{3}, nx - 4);
                if (group[level] != at) bound.block_tests(level == 1, at, dy, tests[level]), group[level] = at;
                ++use.checked;
                const bool out = tests[level].rules_out(dx - at, floor, tn);
                use.ruled_out += out;
                return out;
            };
            for (uint64_t dx = next_open(kind.data(), 0, nx, step); dx < nx;
                 dx = next_open(kind.data(), dx + step, nx, step)) {
                // Only a window that may beat the best so far, or reach the
                // minimum before anything was scored, needs its exact score.
                double score = 0;
                if (kind[dx] != 1) {
                    const double floor = floor_of(best, opts);
                    if (kind[dx] == 0 && floor > 0) {
                        const float f = static_cast<float>(floor);
                        if (most[dx] < f * limit[dx]) continue;
                        if (by_shape) {
                            if (bound.closely_shaped()) {
                                // The closer shape for the eight windows around.
                                const uint64_t at = nx >= 8 ? std::min(dx & ~uint64_t{7}, nx - 8) : 0;
                                if (close_at != at)
                                    bound.classify_shape(true, eight_wide, dy, at, std::min(at + 8, nx), f,
                                                         close_most.data(), close_limit.data(), close_kind.data()),
                                        close_at = at;
                                const uint64_t i = dx - at;
                                if (close_kind[i] == 3 || (close_kind[i] == 0 && close_most[i] < f * close_limit[i]))
                                    continue;
                            }
                        } else if (nx >= 4 && (block_test(0, blocks, dx, floor) || block_test(1, fine, dx, floor))) {
                            continue;
                        }
                    }
                    score = exact_score(data.levels(), t, dx, dy);
                }
                if (!best.scored || score > best.score) best = Best{true, score, dx, dy, tw, th};
            }
        }
        if (!fine.worth(64)) side = 8;
    }
    if (dy + th <= data.ch) search_table_rows(data.levels(), t, dy, step, opts, side, best);
}

}  // namespace

TemplateShapeParts template_shape_parts(const PageImage& image, double scale, bool close) {
    TemplateShapeParts parts;
    const ScaledTemplate* t = template_at(image, scale);
    if (!t) return parts;
    const ShapePattern& p = close ? t->close : t->rough;
    if (!p.usable) return parts;
    parts.width = t->tw, parts.height = t->th;
    // k from its corners, their weights summed above and left of each pixel.
    std::vector<int> k((t->tw + 1) * (t->th + 1), 0);
    auto add = [&](const ShapePattern::Corner& c, int w) { k[c.y * (t->tw + 1) + c.x] += w; };
    for (const auto& c : p.plus) add(c, 1);
    for (const auto& c : p.minus) add(c, -1);
    for (uint64_t y = 0; y <= t->th; ++y)
        for (uint64_t x = 0; x <= t->tw; ++x) {
            int& v = k[y * (t->tw + 1) + x];
            if (y) v += k[(y - 1) * (t->tw + 1) + x];
            if (x) v += k[y * (t->tw + 1) + x - 1];
            if (x && y) v -= k[(y - 1) * (t->tw + 1) + x - 1];
        }
    double mean = 0;
    for (uint64_t y = 0; y < t->th; ++y)
        for (uint64_t x = 0; x < t->tw; ++x) {
            parts.shape.push_back(k[y * (t->tw + 1) + x] ? static_cast<double>(p.a) : 0.0);
            mean += parts.shape.back();
        }
    mean /= static_cast<double>(parts.shape.size());
    for (size_t i = 0; i < parts.shape.size(); ++i) {
        parts.shape[i] -= mean;
        parts.rest.push_back(t->levels[i] - parts.shape[i]);
    }
    return parts;
}

std::optional<std::string> find_template(RgbaView frame, PixelSpan span, const PageImage& image,
                                         const FindOpts& opts) {
    if (span.empty()) return std::nullopt;
    HostValue answer = remembered_measure(
        MeasureKey{0, search_key(image, opts), span, 1}, frame,
        [&]() -> HostValue {
            std::optional<std::string> found = search_template(frame, span, image, opts);
            return found ? HostValue(std::move(*found)) : HostValue();
        },
        MemoRoom::searches);
    if (std::string* found = std::get_if<std::string>(&answer)) return std::move(*found);
    return std::nullopt;
}

std::optional<std::string> search_template(RgbaView frame, PixelSpan span, const PageImage& image,
                                           const FindOpts& opts, TemplateSearch how) {
    if (span.empty()) return std::nullopt;
    SpanData data(frame, span);
    std::vector<double> scales;
    if (opts.scales.empty()) scales.push_back(1.0);
    for (double s : opts.scales)
        if (s >= 0.1 && s <= 4) scales.push_back(s);

    Best best;
    for (double s : scales) {
        if (template_side(image.width, s) > data.cw || template_side(image.height, s) > data.ch) continue;
        const ScaledTemplate* t = template_at(image, s);
        if (!t) continue;
        const uint64_t step = template_search_step(data.cw, data.ch, t->tw, t->th, opts.step);
        search_scale(data, *t, step, opts, how, best);
    }
    if (!best.scored || (opts.min && best.score < *opts.min)) return std::nullopt;
    std::string out = "{\"h\":" + std::to_string(best.h) + ",\"score\":";
    append_double(out, std::round(best.score * 1000) / 1000);
    out += ",\"w\":" + std::to_string(best.w) + ",\"x\":" + std::to_string(span.x0 + best.x) + ",\"y\":" +
           std::to_string(span.y0 + best.y) + "}";
    return out;
}

}  // namespace quorin
