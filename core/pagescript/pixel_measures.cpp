#include "core/pagescript/pixel_measures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include "core/base/simd.h"

namespace quorin {
namespace {

// The rule made flat once per call: the present conditions' measures and
// bounds in a row, so a pixel is tested on those alone.
struct RuleTest {
    std::array<uint8_t, 9> which{};  // 0 r, 1 g, 2 b, 3 bright, 4 low, 5 spread, 6 rg, 7 rb, 8 gb
    std::array<int32_t, 9> lo{}, hi{};
    size_t count = 0;
    bool near = false;
    std::array<int64_t, 3> want{};
    int64_t tol = 24;

    explicit RuleTest(const PixelRule& rule) {
        const std::optional<IntRange>* ranges[9] = {&rule.r,      &rule.g,  &rule.b,  &rule.bright, &rule.low,
                                                    &rule.spread, &rule.rg, &rule.rb, &rule.gb};
        for (size_t i = 0; i < 9; ++i) {
            if (!*ranges[i]) continue;
            which[count] = static_cast<uint8_t>(i);
            lo[count] = (*ranges[i])->lo;
            hi[count] = (*ranges[i])->hi;
            ++count;
        }
        if (rule.near) {
            near = true;
            for (size_t i = 0; i < 3; ++i) want[i] = (*rule.near)[i];
            tol = rule.tol.value_or(24);
        }
    }
    // Without a branch on the pixel: on noisy pictures every test would be a
    // coin toss for the branch predictor.
    bool operator()(int32_t r, int32_t g, int32_t b) const {
        const int32_t top = std::max({r, g, b}), bottom = std::min({r, g, b});
        const int32_t v[9] = {r, g, b, top, bottom, top - bottom, r - g, r - b, g - b};
        bool ok = true;
        for (size_t i = 0; i < count; ++i) {
            const int32_t m = v[which[i]];
            ok &= (m >= lo[i]) & (m <= hi[i]);
        }
        if (near)
            ok &= (std::abs(r - want[0]) <= tol) & (std::abs(g - want[1]) <= tol) & (std::abs(b - want[2]) <= tol);
        return ok;
    }
    bool operator()(const uint8_t* p) const { return (*this)(p[0], p[1], p[2]); }
    static constexpr bool kFour = false;
};

// The two rules page scripts use most, as tests of their own, so that the
// pixel loop runs only their conditions: brightness and spread (white
// letters, a ring's bright pixels), and nearness to a colour.
struct BrightSpreadTest {
    int32_t bright_lo, bright_hi, spread_lo, spread_hi;
    bool operator()(const uint8_t* p) const {
        const int32_t top = std::max({p[0], p[1], p[2]}), spread = top - std::min({p[0], p[1], p[2]});
        return (top >= bright_lo) & (top <= bright_hi) & (spread >= spread_lo) & (spread <= spread_hi);
    }
    static constexpr bool kFour = true;  // has `four`
#if defined(__SSE2__)
    // The same of four pixels (32-bit lanes, red lowest): bit k for pixel k.
    int four(__m128i px) const {
        const __m128i byte = _mm_set1_epi32(0xFF);
        const __m128i g = _mm_srli_epi32(px, 8), b = _mm_srli_epi32(px, 16);
        const __m128i top = _mm_and_si128(_mm_max_epu8(_mm_max_epu8(px, g), b), byte);
        const __m128i spread = _mm_sub_epi32(top, _mm_and_si128(_mm_min_epu8(_mm_min_epu8(px, g), b), byte));
        return _mm_movemask_ps(_mm_castsi128_ps(_mm_andnot_si128(
            _mm_or_si128(_mm_or_si128(_mm_cmplt_epi32(top, _mm_set1_epi32(bright_lo)),
                                      _mm_cmpgt_epi32(top, _mm_set1_epi32(bright_hi))),
                         _mm_or_si128(_mm_cmplt_epi32(spread, _mm_set1_epi32(spread_lo)),
                                      _mm_cmpgt_epi32(spread, _mm_set1_epi32(spread_hi)))),
            _mm_set1_epi32(-1))));
    }
#endif
#if defined(QUORIN_AVX2)
    // The same of eight pixels.
    QUORIN_AVX2 int eight(__m256i px) const {
        const __m256i byte = _mm256_set1_epi32(0xFF);
        const __m256i g = _mm256_srli_epi32(px, 8), b = _mm256_srli_epi32(px, 16);
        const __m256i top = _mm256_and_si256(_mm256_max_epu8(_mm256_max_epu8(px, g), b), byte);
        const __m256i spread =
            _mm256_sub_epi32(top, _mm256_and_si256(_mm256_min_epu8(_mm256_min_epu8(px, g), b), byte));
        const __m256i out = _mm256_or_si256(_mm256_or_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(bright_lo), top),
                                                            _mm256_cmpgt_epi32(top, _mm256_set1_epi32(bright_hi))),
                                            _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(spread_lo), spread),
                                                            _mm256_cmpgt_epi32(spread, _mm256_set1_epi32(spread_hi))));
        return ~_mm256_movemask_ps(_mm256_castsi256_ps(out)) & 0xFF;
    }
#endif
};

struct NearTest {
    int32_t r, g, b, tol;
    bool operator()(const uint8_t* p) const {
        return (std::abs(p[0] - r) <= tol) & (std::abs(p[1] - g) <= tol) & (std::abs(p[2] - b) <= tol);
    }
    static constexpr bool kFour = true;
    // Four at a time only for colours and a tolerance whose differences stay
    // far inside 32 bits; the measures test each pixel alone otherwise.
    bool small() const {
        constexpr int32_t limit = 1 << 20;
        return std::abs(r) < limit && std::abs(g) < limit && std::abs(b) < limit && std::abs(tol) < limit;
    }
#if defined(__SSE2__)
    int four(__m128i px) const {
        const __m128i byte = _mm_set1_epi32(0xFF), t = _mm_set1_epi32(tol);
        auto far = [&](__m128i channel, int32_t want) {  // |channel - want| > tol
            const __m128i d = _mm_sub_epi32(channel, _mm_set1_epi32(want));
            const __m128i sign = _mm_srai_epi32(d, 31);
            return _mm_cmpgt_epi32(_mm_sub_epi32(_mm_xor_si128(d, sign), sign), t);
        };
        const __m128i out = _mm_or_si128(_mm_or_si128(far(_mm_and_si128(px, byte), r),
                                                      far(_mm_and_si128(_mm_srli_epi32(px, 8), byte), g)),
                                         far(_mm_and_si128(_mm_srli_epi32(px, 16), byte), b));
        return _mm_movemask_ps(_mm_castsi128_ps(_mm_andnot_si128(out, _mm_set1_epi32(-1))));
    }
#endif
#if defined(QUORIN_AVX2)
    QUORIN_AVX2 int eight(__m256i px) const {
        const __m256i byte = _mm256_set1_epi32(0xFF), t = _mm256_set1_epi32(tol);
        // |channel - want| > tol of each channel
        const __m256i fr = _mm256_sub_epi32(_mm256_and_si256(px, byte), _mm256_set1_epi32(r));
        const __m256i fg = _mm256_sub_epi32(_mm256_and_si256(_mm256_srli_epi32(px, 8), byte), _mm256_set1_epi32(g));
        const __m256i fb = _mm256_sub_epi32(_mm256_and_si256(_mm256_srli_epi32(px, 16), byte), _mm256_set1_epi32(b));
        const __m256i out = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_abs_epi32(fr), t), _mm256_cmpgt_epi32(_mm256_abs_epi32(fg), t)),
            _mm256_cmpgt_epi32(_mm256_abs_epi32(fb), t));
        return ~_mm256_movemask_ps(_mm256_castsi256_ps(out)) & 0xFF;
    }
#endif
};

// `measure(test)` with the rule's own test where it has one.
template <class Measure>
auto with_rule_test(const PixelRule& rule, Measure&& measure) {
    const bool channels = rule.r || rule.g || rule.b || rule.low || rule.rg || rule.rb || rule.gb;
    if (!channels && !rule.near && rule.bright && rule.spread)
        return measure(BrightSpreadTest{rule.bright->lo, rule.bright->hi, rule.spread->lo, rule.spread->hi});
    if (!channels && rule.near && !rule.bright && !rule.spread)
        return measure(NearTest{(*rule.near)[0], (*rule.near)[1], (*rule.near)[2], rule.tol.value_or(24)});
    return measure(RuleTest(rule));
}

void append_uint(std::string& out, uint64_t v) { out += std::to_string(v); }

// Per channel counts, so a median is one pass over 256 bins.
struct ChannelHistogram {
    std::array<std::array<uint32_t, 256>, 3> bins{};
    uint64_t count = 0;
    void add(const uint8_t* p) {
        ++bins[0][p[0]];
        ++bins[1][p[1]];
        ++bins[2][p[2]];
        ++count;
    }
    // Element floor(n / 2) of each channel sorted ascending.
    uint32_t median(int channel) const {
        const uint64_t want = count / 2;
        uint64_t seen = 0;
        for (uint32_t v = 0; v < 256; ++v) {
            seen += bins[static_cast<size_t>(channel)][v];
            if (seen > want) return v;
        }
        return 255;
    }
    void append_json(std::string& out) const {
        out += "{\"b\":";
        append_uint(out, median(2));
        out += ",\"g\":";
        append_uint(out, median(1));
        out += ",\"r\":";
        append_uint(out, median(0));
        out += '}';
    }
};

struct Grid {
    uint32_t x0, y0, x1, y1, sx, sy;
    template <class F>
    void each(RgbaView frame, F&& f) const {
        for (uint64_t y = y0; y < y1; y += sy) {
            const uint8_t* p = frame.pixel(x0, static_cast<uint32_t>(y));
            for (uint64_t x = x0; x < x1; x += sx, p += size_t{sx} * 4)
                f(static_cast<uint32_t>(x), static_cast<uint32_t>(y), p);
        }
    }
};

Grid grid_of(PixelSpan s, uint32_t sx, uint32_t sy) { return {s.x0, s.y0, s.x1, s.y1, sx, sy}; }

#if defined(__SSE2__)
// Four pixels of a grid row `step` apart from p on, as 32-bit lanes; reads no
// further than 4 * step pixels from p.
inline __m128i grid_four(const uint8_t* p, uint32_t step) {
    auto at = [](const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
    switch (step) {
        case 1: return at(p);
        case 2: return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(at(p)), _mm_castsi128_ps(at(p + 16)),
                                                       _MM_SHUFFLE(2, 0, 2, 0)));
        case 3: {  // pixels 0, 3 | 6, 9 of three loads
            const __m128 a = _mm_castsi128_ps(at(p)), b = _mm_castsi128_ps(at(p + 16)), c = _mm_castsi128_ps(at(p + 32));
            return _mm_castps_si128(_mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 2, 3, 0)),
                                                   _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 1, 2, 2)), _MM_SHUFFLE(2, 0, 1, 0)));
        }
        case 4: return _mm_unpacklo_epi64(_mm_unpacklo_epi32(at(p), at(p + 16)), _mm_unpacklo_epi32(at(p + 32), at(p + 48)));
        default: {
            auto one = [&](int k) {
                int32_t v;
                std::memcpy(&v, p + static_cast<size_t>(k) * step * 4, 4);
                return _mm_cvtsi32_si128(v);
            };
            return _mm_unpacklo_epi64(_mm_unpacklo_epi32(one(0), one(1)), _mm_unpacklo_epi32(one(2), one(3)));
        }
    }
}

#endif

#if defined(QUORIN_AVX2)
// Eight pixels of a grid row `step` apart (1 to 4) from p on, as 32-bit
// lanes; reads no further than 8 * step pixels from p.
QUORIN_AVX2 inline __m256i grid_eight(const uint8_t* p, uint32_t step) {
    auto at = [](const uint8_t* q) { return reinterpret_cast<const __m256i*>(q); };
    switch (step) {
        case 1: return _mm256_loadu_si256(at(p));
        case 2: {  // per half 0, 2 of each load, then the halves' quarters in order
            const __m256 a = _mm256_castsi256_ps(_mm256_loadu_si256(at(p)));
            const __m256 b = _mm256_castsi256_ps(_mm256_loadu_si256(at(p + 32)));
            return _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                                            _MM_SHUFFLE(3, 1, 2, 0));
        }
        case 3: {  // 0, 3, 6 | 9, 12, 15 | 18, 21 of three loads
            const __m256i a =
                _mm256_permutevar8x32_epi32(_mm256_loadu_si256(at(p)), _mm256_setr_epi32(0, 3, 6, 0, 0, 0, 0, 0));
            const __m256i b =
                _mm256_permutevar8x32_epi32(_mm256_loadu_si256(at(p + 32)), _mm256_setr_epi32(0, 0, 0, 1, 4, 7, 0, 0));
            const __m256i c =
                _mm256_permutevar8x32_epi32(_mm256_loadu_si256(at(p + 64)), _mm256_setr_epi32(0, 0, 0, 0, 0, 0, 2, 5));
            return _mm256_blend_epi32(_mm256_blend_epi32(a, b, 0x38), c, 0xC0);
        }
        default: {  // 0, 4 of four loads
            const __m256i pick = _mm256_setr_epi32(0, 4, 0, 4, 0, 4, 0, 4);
            const __m256i a =
                _mm256_blend_epi32(_mm256_permutevar8x32_epi32(_mm256_loadu_si256(at(p)), pick),
                                   _mm256_permutevar8x32_epi32(_mm256_loadu_si256(at(p + 32)), pick), 0x0C);
            const __m256i b =
                _mm256_blend_epi32(_mm256_permutevar8x32_epi32(_mm256_loadu_si256(at(p + 64)), pick),
                                   _mm256_permutevar8x32_epi32(_mm256_loadu_si256(at(p + 96)), pick), 0xC0);
            return _mm256_blend_epi32(a, b, 0xF0);
        }
    }
}

// The groups of `row_hits` eight grid pixels at a time (steps 1 to 4), each
// handed over whole; answers the grid column it stopped at.
template <class Test, class Group>
QUORIN_AVX2 uint32_t row_eights(const uint8_t* row, const uint8_t* next, uint32_t width, uint32_t step,
                                const Test& test, Group& group) {
    uint32_t k = 0;
    for (; uint64_t{k + 8} * step <= width; k += 8) {
        const size_t at = static_cast<size_t>(k) * step * 4;
        _mm_prefetch(reinterpret_cast<const char*>(next + at), _MM_HINT_T0);
        if (step > 2) _mm_prefetch(reinterpret_cast<const char*>(next + at + 64), _MM_HINT_T0);
        group(k, test.eight(grid_eight(row + at, step)), 8u);
    }
    _mm256_zeroupper();
    return k;
}

// The brightest channels of a grid row's pixels eight at a time (steps 1 to
// 4), added to `sum` (32-bit lanes: a row adds at most 255 a pixel), the
// grid's next row asked for meanwhile; answers the grid column it stopped at.
QUORIN_AVX2 uint32_t brightest_eights(const uint8_t* row, const uint8_t* next, uint32_t width, uint32_t step,
                                      uint64_t& sum) {
    const __m256i byte = _mm256_set1_epi32(0xFF);
    __m256i lanes = _mm256_setzero_si256();
    uint32_t k = 0;
    for (; uint64_t{k + 8} * step <= width; k += 8) {
        const size_t at = static_cast<size_t>(k) * step * 4;
        _mm_prefetch(reinterpret_cast<const char*>(next + at), _MM_HINT_T0);
        if (step > 2) _mm_prefetch(reinterpret_cast<const char*>(next + at + 64), _MM_HINT_T0);
        const __m256i px = grid_eight(row + at, step);
        lanes = _mm256_add_epi32(
            lanes, _mm256_and_si256(
                       _mm256_max_epu8(_mm256_max_epu8(px, _mm256_srli_epi32(px, 8)), _mm256_srli_epi32(px, 16)), byte));
    }
    alignas(32) uint32_t part[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(part), lanes);
    for (const uint32_t v : part) sum += v;
    _mm256_zeroupper();
    return k;
}
#endif

template <class Test>
bool tests_four(const Test& test) {
    if constexpr (!Test::kFour) return false;
    else if constexpr (std::is_same_v<Test, NearTest>) return test.small();
    else return true;
}

// Bits set in a group's hits (up to eight).
constexpr std::array<uint8_t, 256> kHitCounts = [] {
    std::array<uint8_t, 256> n{};
    for (size_t i = 1; i < n.size(); ++i) n[i] = static_cast<uint8_t>(n[i / 2] + (i & 1));
    return n;
}();

// The test of the grid pixels of a span's row y, four or eight at a time
// where the test can: `group(k, bits, n)` for the grid columns k .. k + n - 1
// (bit j for column k + j), `one(k, hit)` for the others, in order. A group is
// read only where its n * step pixels lie in the span.
template <class Test, class Group, class One>
void row_hits(RgbaView frame, PixelSpan span, uint32_t y, uint32_t step, const Test& test, Group&& group, One&& one) {
    const uint8_t* row = frame.pixel(span.x0, y);
    const uint32_t width = span.width(), columns = (width + step - 1) / step;
    uint32_t k = 0;
#if defined(__SSE2__)
    // The grid's next row is asked for from memory while this one is tested:
    // a frame's rows are far apart, and a new picture is not in the cache.
    const uint8_t* next = uint64_t{y} + step < span.y1 ? frame.pixel(span.x0, y + step) : row;
    if constexpr (Test::kFour)
        if (tests_four(test)) {
#if defined(QUORIN_AVX2)
            if (step <= 4 && cpu_has_avx2()) k = row_eights(row, next, width, step, test, group);
#endif
            for (; uint64_t{k + 4} * step <= width; k += 4) {
                const size_t at = static_cast<size_t>(k) * step * 4;
                _mm_prefetch(reinterpret_cast<const char*>(next + at), _MM_HINT_T0);
                group(k, test.four(grid_four(row + at, step)), 4u);
            }
        }
#endif
    for (; k < columns; ++k) one(k, test(row + static_cast<size_t>(k) * step * 4));
}

}  // namespace

bool pixel_rule_matches(const PixelRule& rule, int32_t r, int32_t g, int32_t b) { return RuleTest(rule)(r, g, b); }

namespace {

template <class Test>
std::string count_pixels_with(RgbaView frame, PixelSpan span, const PxOpts& opts, const Test& test) {
    const uint32_t s = grid_step(opts.step);
    uint64_t count = 0;
    uint32_t min_x = UINT32_MAX, min_y = UINT32_MAX, max_x = 0, max_y = 0;
    ChannelHistogram hist;
    if (opts.median) {
        grid_of(span, s, s).each(frame, [&](uint32_t x, uint32_t y, const uint8_t* p) {
            const bool hit = test(p);
            count += hit;
            min_x = std::min(min_x, hit ? x : UINT32_MAX);
            max_x = std::max(max_x, hit ? x : 0u);
            min_y = std::min(min_y, hit ? y : UINT32_MAX);
            max_y = std::max(max_y, hit ? y : 0u);
            if (hit) hist.add(p);
        });
    } else {
        // Row by row: the hits' count and their first and last grid column.
        for (uint64_t y = span.y0; y < span.y1; y += s) {
            uint64_t in_row = 0;
            uint32_t first = UINT32_MAX, last = 0;
            row_hits(
                frame, span, static_cast<uint32_t>(y), s, test,
                [&](uint32_t k, int bits, uint32_t) {
                    if (!bits) return;
                    in_row += kHitCounts[static_cast<size_t>(bits)];
                    first = std::min(first, k + static_cast<uint32_t>(__builtin_ctz(static_cast<unsigned>(bits))));
                    last = k + 31 - static_cast<uint32_t>(__builtin_clz(static_cast<unsigned>(bits)));
                },
                [&](uint32_t k, bool hit) {
                    in_row += hit;
                    first = std::min(first, hit ? k : UINT32_MAX);
                    last = hit ? k : last;
                });
            if (!in_row) continue;
            count += in_row;
            min_x = std::min(min_x, span.x0 + first * s);
            max_x = std::max(max_x, span.x0 + last * s);
            min_y = std::min(min_y, static_cast<uint32_t>(y));
            max_y = static_cast<uint32_t>(y);
        }
    }
    std::string out = "{\"box\":";
    if (count == 0) {
        out += "null";
    } else {
        out += "{\"h\":";
        append_uint(out, uint64_t{max_y} - min_y + 1);
        out += ",\"w\":";
        append_uint(out, uint64_t{max_x} - min_x + 1);
        out += ",\"x\":";
        append_uint(out, min_x);
        out += ",\"y\":";
        append_uint(out, min_y);
        out += '}';
    }
    out += ",\"count\":";
    append_uint(out, count);
    out += ",\"median\":";
    if (opts.median && count > 0) hist.append_json(out);
    else out += "null";
    out += '}';
    return out;
}

template <class Test>
std::string pixel_profile_with(RgbaView frame, PixelSpan span, const PxOpts& opts, const Test& test) {
    const uint32_t s = grid_step(opts.step);
    const uint64_t cols = (uint64_t{span.width()} + s - 1) / s, rows = (uint64_t{span.height()} + s - 1) / s;
    std::vector<uint32_t> counts(opts.per_column ? cols : rows, 0);
    for (uint64_t y = span.y0, row = 0; y < span.y1; y += s, ++row) {
        if (opts.per_column)
            row_hits(
                frame, span, static_cast<uint32_t>(y), s, test,
                [&](uint32_t k, int bits, uint32_t n) {
                    for (uint32_t j = 0; j < n; ++j) counts[k + j] += static_cast<uint32_t>(bits >> j & 1);
                },
                [&](uint32_t k, bool hit) { counts[k] += hit; });
        else
            row_hits(
                frame, span, static_cast<uint32_t>(y), s, test,
                [&](uint32_t, int bits, uint32_t) { counts[row] += kHitCounts[static_cast<size_t>(bits)]; },
                [&](uint32_t, bool hit) { counts[row] += hit; });
    }
    std::string out = "[";
    for (size_t i = 0; i < counts.size(); ++i) {
        if (i) out += ',';
        append_uint(out, counts[i]);
    }
    out += ']';
    return out;
}

}  // namespace

std::string count_pixels(RgbaView frame, PixelSpan span, const PxOpts& opts) {
    return with_rule_test(opts.rule, [&](const auto& test) { return count_pixels_with(frame, span, opts, test); });
}

std::string pixel_profile(RgbaView frame, PixelSpan span, const PxOpts& opts) {
    return with_rule_test(opts.rule, [&](const auto& test) { return pixel_profile_with(frame, span, opts, test); });
}

int64_t longest_pixel_run(RgbaView frame, PixelSpan span, const PxOpts& opts) {
    const RuleTest test(opts.rule);
    uint32_t best = 0;
    for (uint32_t y = span.y0; y < span.y1; ++y) {
        uint32_t run = 0;
        for (uint32_t x = span.x0; x < span.x1; ++x) {
            run = test(frame.pixel(x, y)) ? run + 1 : 0;
            best = std::max(best, run);
        }
    }
    return best;
}

std::string pixel_runs_by_row(RgbaView frame, PixelSpan span, const PxOpts& opts) {
    const RuleTest test(opts.rule);
    std::string out = "[";
    for (uint32_t y = span.y0; y < span.y1; ++y) {
        uint32_t best_start = 0, best_len = 0, start = 0, run = 0;
        for (uint32_t x = span.x0; x < span.x1; ++x) {
            if (!test(frame.pixel(x, y))) {
                run = 0;
                continue;
            }
            if (run++ == 0) start = x;
            if (run > best_len) {
                best_len = run;
                best_start = start;
            }
        }
        if (y != span.y0) out += ',';
        out += '[';
        append_uint(out, best_start);
        out += ',';
        append_uint(out, best_len);
        out += ']';
    }
    out += ']';
    return out;
}

int64_t mean_brightness(RgbaView frame, PixelSpan span, const PxOpts& opts) {
    const uint32_t s = grid_step(opts.step);
    const uint32_t width = span.width(), columns = (width + s - 1) / s;
    uint64_t sum = 0, n = 0;
    for (uint64_t y = span.y0; y < span.y1; y += s) {
        const uint8_t* row = frame.pixel(span.x0, static_cast<uint32_t>(y));
        uint32_t k = 0;
#if defined(__SSE2__)
        // The brightest channel of four pixels at a time, summed in 32-bit
        // lanes (a row adds at most 255 a pixel), the grid's next row asked
        // for from memory meanwhile, as in `row_hits`.
        const __m128i byte = _mm_set1_epi32(0xFF);
        __m128i lanes = _mm_setzero_si128();
        const uint8_t* next = y + s < span.y1 ? frame.pixel(span.x0, static_cast<uint32_t>(y + s)) : row;
#if defined(QUORIN_AVX2)
        if (s <= 4 && cpu_has_avx2()) k = brightest_eights(row, next, width, s, sum);
#endif
        for (; uint64_t{k + 4} * s <= width; k += 4) {
            _mm_prefetch(reinterpret_cast<const char*>(next + static_cast<size_t>(k) * s * 4), _MM_HINT_T0);
            const __m128i px = grid_four(row + static_cast<size_t>(k) * s * 4, s);
            lanes = _mm_add_epi32(
                lanes, _mm_and_si128(_mm_max_epu8(_mm_max_epu8(px, _mm_srli_epi32(px, 8)), _mm_srli_epi32(px, 16)), byte));
        }
        alignas(16) uint32_t part[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(part), lanes);
        sum += uint64_t{part[0]} + part[1] + part[2] + part[3];
#endif
        for (; k < columns; ++k) {
            const uint8_t* p = row + static_cast<size_t>(k) * s * 4;
            sum += std::max({p[0], p[1], p[2]});
        }
        n += columns;
    }
    return n ? static_cast<int64_t>(sum / n) : 0;
}

namespace {

// Groups of the grid's columns that hold a hit, as `find_blobs` answers them:
// one pass over the grid's rows keeps each row's hits as bits (the tests as
// `count_pixels` runs them, a group of hits one or two ors), then the columns
// with a hit in any row are joined while the empty ones between them span at
// most `gap` pixels, and each group's first and last rows are looked up in
// the bits.
template <class Test>
std::string find_blobs_with(RgbaView frame, PixelSpan span, const PxOpts& opts, const Test& test) {
    const uint32_t s = grid_step(opts.step);
    const uint32_t columns = (span.width() + s - 1) / s, rows = (span.height() + s - 1) / s;
    const uint32_t words = (columns + 63) / 64;
    std::vector<uint64_t> hits(size_t{rows} * words, 0), any(words, 0);
    for (uint32_t r = 0; r < rows; ++r) {
        uint64_t* line = &hits[size_t{r} * words];
        auto put = [line](uint32_t k, uint64_t bits, uint32_t n) {
            const uint32_t at = k & 63;
            line[k >> 6] |= bits << at;
            if (at + n > 64) line[(k >> 6) + 1] |= bits >> (64 - at);
        };
        row_hits(
            frame, span, span.y0 + r * s, s, test,
            [&](uint32_t k, int bits, uint32_t n) { put(k, static_cast<unsigned>(bits), n); },
            [&](uint32_t k, bool hit) { put(k, hit, 1); });
        for (uint32_t i = 0; i < words; ++i) any[i] |= line[i];
    }
    auto hit_at = [](const uint64_t* line, uint32_t k) { return (line[k >> 6] >> (k & 63) & 1) != 0; };
    // Whether a row has a hit in the grid columns ka .. kb.
    auto row_holds = [&](uint32_t r, uint32_t ka, uint32_t kb) {
        const uint64_t* line = &hits[size_t{r} * words];
        for (uint32_t i = ka >> 6; i <= kb >> 6; ++i) {
            uint64_t mask = ~uint64_t{0};
            if (i == ka >> 6) mask &= ~uint64_t{0} << (ka & 63);
            if (i == kb >> 6) mask &= ~uint64_t{0} >> (63 - (kb & 63));
            if (line[i] & mask) return true;
        }
        return false;
    };
    const uint64_t gap = opts.gap.value_or(3);
    std::string out = "[";
    bool first = true;
    auto close_group = [&](uint32_t ka, uint32_t kb) {
        uint32_t top = 0, bottom = rows - 1;
        while (!row_holds(top, ka, kb)) ++top;
        while (!row_holds(bottom, ka, kb)) --bottom;
        if (!first) out += ',';
        first = false;
        out += "{\"h\":";
        append_uint(out, uint64_t{bottom - top} * s + 1);
        out += ",\"w\":";
        append_uint(out, uint64_t{kb - ka} * s + 1);
        out += ",\"x\":";
        append_uint(out, span.x0 + uint64_t{ka} * s);
        out += ",\"y\":";
        append_uint(out, span.y0 + uint64_t{top} * s);
        out += '}';
    };
    bool open = false;
    uint32_t ka = 0, kb = 0;
    uint64_t empties = 0;
    for (uint32_t k = 0; k < columns; ++k) {
        if (hit_at(any.data(), k)) {
            if (!open) ka = k;
            open = true;
            kb = k;
            empties = 0;
        } else if (open && (empties += s) > gap) {
            close_group(ka, kb);
            open = false;
        }
    }
    if (open) close_group(ka, kb);
    out += ']';
    return out;
}

}  // namespace

std::string find_blobs(RgbaView frame, PixelSpan span, const PxOpts& opts) {
    return with_rule_test(opts.rule, [&](const auto& test) { return find_blobs_with(frame, span, opts, test); });
}

std::string median_colour(RgbaView frame, PixelSpan span, const MedianOpts& opts) {
    ChannelHistogram hist;
    grid_of(span, grid_step(opts.step_x), grid_step(opts.step_y))
        .each(frame, [&](uint32_t x, uint32_t y, const uint8_t* p) {
            if (opts.exclude) {
                const auto& e = *opts.exclude;
                const int64_t px = x, py = y;
                if (e[0] <= px && px <= e[2] && e[1] <= py && py <= e[3]) return;
            }
            hist.add(p);
        });
    if (hist.count == 0) return "null";
    std::string out;
    hist.append_json(out);
    return out;
}

std::string contrast_colour(RgbaView frame, PixelSpan span, Rgb against, double share) {
    const uint64_t n = uint64_t{span.width()} * span.height();
    if (n == 0) return "null";
    uint64_t k = 1;
    if (!std::isnan(share)) {
        const double taken = std::floor(std::clamp(share, 0.0, 1.0) * static_cast<double>(n));
        k = std::clamp<uint64_t>(static_cast<uint64_t>(taken), 1, n);
    }
    // The stable sort by distance, largest first, as counts: every pixel
    // farther than the cut distance is taken, and of those at the cut the
    // first ones in scan order.
    auto distance = [&](const uint8_t* p) {
        return static_cast<uint32_t>(std::abs(int64_t{p[0]} - against.r) + std::abs(int64_t{p[1]} - against.g) +
                                     std::abs(int64_t{p[2]} - against.b));
    };
    std::vector<uint32_t> dist;
    dist.reserve(n);
    uint32_t far = 0;
    for (uint32_t y = span.y0; y < span.y1; ++y)
        for (uint32_t x = span.x0; x < span.x1; ++x) {
            dist.push_back(distance(frame.pixel(x, y)));
            far = std::max(far, dist.back());
        }
    std::vector<uint64_t> at(static_cast<size_t>(far) + 1, 0);
    for (uint32_t d : dist) ++at[d];
    uint64_t above = 0;  // pixels farther than `cut`
    uint32_t cut = far;
    while (above + at[cut] < k) above += at[cut--];
    uint64_t at_cut_left = k - above;
    ChannelHistogram hist;
    size_t i = 0;
    for (uint32_t y = span.y0; y < span.y1; ++y)
        for (uint32_t x = span.x0; x < span.x1; ++x, ++i) {
            const uint32_t d = dist[i];
            if (d > cut || (d == cut && at_cut_left > 0 && at_cut_left--)) hist.add(frame.pixel(x, y));
        }
    std::string out;
    hist.append_json(out);
    return out;
}

}  // namespace quorin
