#include "core/ocr/prepare.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <tuple>

#include "core/base/simd.h"
#include "core/ocr/pixel_runs.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorin {
namespace {

uint8_t max3(uint8_t r, uint8_t g, uint8_t b) { return std::max({r, g, b}); }
uint8_t min3(uint8_t r, uint8_t g, uint8_t b) { return std::min({r, g, b}); }

// Weights of a linear (triangle) filter that shrinks `src` samples to `dst`,
// its support widened by the shrink ratio as usual for down-scaling.
struct Taps {
    std::vector<uint32_t> first;      // first source sample per output sample
    std::vector<uint32_t> count;      // number of samples
    std::vector<float> weights;       // count[k] weights per output sample, normalised
    std::vector<size_t> offset;       // start of each sample's weights
};

Taps triangle_taps(uint32_t src, uint32_t dst) {
    Taps t;
    const double ratio = static_cast<double>(src) / dst;
    const double support = std::max(ratio, 1.0);
    for (uint32_t o = 0; o < dst; ++o) {
        const double centre = (o + 0.5) * ratio;
        int64_t left = static_cast<int64_t>(std::floor(centre - support));
        int64_t right = static_cast<int64_t>(std::ceil(centre + support));
        left = std::clamp<int64_t>(left, 0, static_cast<int64_t>(src) - 1);
        right = std::clamp<int64_t>(right, left + 1, static_cast<int64_t>(src));
        t.first.push_back(static_cast<uint32_t>(left));
        t.count.push_back(static_cast<uint32_t>(right - left));
        t.offset.push_back(t.weights.size());
        double sum = 0;
        const size_t start = t.weights.size();
        for (int64_t i = left; i < right; ++i) {
            double x = std::abs((i + 0.5 - centre) / support);
            double w = x < 1.0 ? 1.0 - x : 0.0;
            t.weights.push_back(static_cast<float>(w));
            sum += w;
        }
        if (sum > 0)
            for (size_t k = start; k < t.weights.size(); ++k) t.weights[k] = static_cast<float>(t.weights[k] / sum);
    }
    return t;
}

// Half the width and half the height (integer halving), linear filter.
std::vector<uint8_t> halve(const std::vector<uint8_t>& src, uint32_t w, uint32_t h, uint32_t& nw, uint32_t& nh) {
    nw = w / 2;
    nh = h / 2;
    if (nw == 0 || nh == 0) return {};
    const Taps tx = triangle_taps(w, nw), ty = triangle_taps(h, nh);
    std::vector<float> rows(static_cast<size_t>(nw) * h);
    for (uint32_t r = 0; r < h; ++r) {
        const uint8_t* in = &src[static_cast<size_t>(r) * w];
        float* out = &rows[static_cast<size_t>(r) * nw];
        for (uint32_t o = 0; o < nw; ++o) {
            const float* wt = &tx.weights[tx.offset[o]];
            const uint8_t* p = in + tx.first[o];
            float acc = 0;
            for (uint32_t k = 0; k < tx.count[o]; ++k) acc += wt[k] * p[k];
            out[o] = acc;
        }
    }
    std::vector<uint8_t> dst(static_cast<size_t>(nw) * nh);
    for (uint32_t o = 0; o < nh; ++o) {
        const float* wt = &ty.weights[ty.offset[o]];
        uint8_t* out = &dst[static_cast<size_t>(o) * nw];
        for (uint32_t c = 0; c < nw; ++c) {
            float acc = 0;
            for (uint32_t k = 0; k < ty.count[o]; ++k) acc += wt[k] * rows[static_cast<size_t>(ty.first[o] + k) * nw + c];
            out[c] = static_cast<uint8_t>(std::clamp(std::lround(acc), 0L, 255L));
        }
    }
    return dst;
}

double clamp_unit(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }

}  // namespace

namespace {

template <PrepMode M>
inline uint8_t grey_of(uint8_t r, uint8_t g, uint8_t b) {
    if constexpr (M == PrepMode::invert_max) {
        return static_cast<uint8_t>(255 - max3(r, g, b));
    } else if constexpr (M == PrepMode::invert_min) {
        return static_cast<uint8_t>(255 - min3(r, g, b));
    } else if constexpr (M == PrepMode::bright_stretch) {
        const int hi = max3(r, g, b), lo = min3(r, g, b);
        const int v = hi - lo > 80 ? hi : lo;  // coloured text by its strongest channel
        const int stretched = (std::max(v, 150) - 150) * 255 / 105;
        return static_cast<uint8_t>(255 - stretched);
    } else {
        return 255;
    }
}

}  // namespace

uint8_t prep_grey(PrepMode mode, uint8_t r, uint8_t g, uint8_t b) {
    switch (mode) {
        case PrepMode::invert_max: return grey_of<PrepMode::invert_max>(r, g, b);
        case PrepMode::invert_min: return grey_of<PrepMode::invert_min>(r, g, b);
        case PrepMode::bright_stretch: return grey_of<PrepMode::bright_stretch>(r, g, b);
        case PrepMode::stroke_mask: break;
    }
    return 255;
}

namespace {

constexpr uint8_t kDarkBelow = 130;    // darker: a stroke's edge
constexpr uint8_t kBrightAbove = 169;  // brighter: a stroke
constexpr uint8_t kFarRows = 255;      // no dark pixel above (or below) within any reach

// The brightest channel of every pixel; answers the least and the largest.
std::pair<uint8_t, uint8_t> brightest_channels(const uint8_t* px, size_t n, uint8_t* v) {
    size_t p = 0;
    uint8_t lo = 255, hi = 0;
#if defined(__SSE2__)
    const __m128i byte = _mm_set1_epi32(0xFF);
    auto max4 = [&](const uint8_t* at) {
        const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i m = _mm_max_epu8(_mm_max_epu8(q, _mm_srli_epi32(q, 8)), _mm_srli_epi32(q, 16));
        return _mm_and_si128(m, byte);
    };
    __m128i least = _mm_set1_epi8(-1), most = _mm_setzero_si128();
    for (; p + 16 <= n; p += 16) {
        const uint8_t* at = px + p * 4;
        const __m128i sixteen = _mm_packus_epi16(_mm_packs_epi32(max4(at), max4(at + 16)),
                                                 _mm_packs_epi32(max4(at + 32), max4(at + 48)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + p), sixteen);
        least = _mm_min_epu8(least, sixteen);
        most = _mm_max_epu8(most, sixteen);
    }
    alignas(16) uint8_t l[16], m[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(l), least);
    _mm_store_si128(reinterpret_cast<__m128i*>(m), most);
    if (p) lo = *std::min_element(l, l + 16), hi = *std::max_element(m, m + 16);
#endif
    for (; p < n; ++p) {
        v[p] = max3(px[p * 4], px[p * 4 + 1], px[p * 4 + 2]);
        lo = std::min(lo, v[p]), hi = std::max(hi, v[p]);
    }
    return {lo, hi};
}

// One row of a vertical sweep. `rows[i]` counts the rows since column i was
// last dark (kFarRows: not yet, saturating); `near[i]` becomes whether that is
// within reach, before this row's own pixel counts.
void sweep_row(const uint8_t* v, uint8_t* rows, uint8_t* near, int W, uint8_t reach) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i reach_v = _mm_set1_epi8(static_cast<char>(reach));
    const __m128i edge = _mm_set1_epi8(static_cast<char>(kDarkBelow - 1));
    const __m128i one = _mm_set1_epi8(1);
    for (; i + 16 <= W; i += 16) {
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows + i));
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
        const __m128i within = _mm_cmpeq_epi8(_mm_min_epu8(r, reach_v), r);
        const __m128i dark = _mm_cmpeq_epi8(_mm_min_epu8(x, edge), x);
        const __m128i next = _mm_or_si128(_mm_and_si128(dark, one), _mm_andnot_si128(dark, _mm_adds_epu8(r, one)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows + i), next);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(near + i), _mm_and_si128(within, one));
    }
#endif
    for (; i < W; ++i) {
        near[i] = rows[i] <= reach;
        rows[i] = v[i] < kDarkBelow ? 1 : static_cast<uint8_t>(std::min(rows[i] + 1, 255));
    }
}

// Readable bytes before and after the rows of the sweep across's buffers.
constexpr int kAcrossPad = 32;

// One row of the sweep across: a bright pixel with a dark one within `reach`
// (3 to 12) on its left and on its right is on a stroke. `dark` and the two
// `windows` buffers have kAcrossPad bytes before and after the row, dark's
// zero. With L the largest power of two up to reach, a window at j holds
// whether any of dark[j - L + 1 .. j] is set (made by doubling, each step an
// or with itself shifted by the length so far), and two windows cover the
// reach on each side.
void across_row(const uint8_t* v, uint8_t* dark, uint8_t* const windows[2], uint8_t* mark, int W, int reach) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i below = _mm_set1_epi8(static_cast<char>(kDarkBelow - 1)), one = _mm_set1_epi8(1);
    for (; i + 16 <= W; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dark + i),
                         _mm_and_si128(_mm_cmpeq_epi8(_mm_min_epu8(x, below), x), one));
    }
#endif
    for (; i < W; ++i) dark[i] = v[i] < kDarkBelow;
    // From j = 8 - kAcrossPad (the shifts add up to at most 7) to the end of
    // the row's pad.
    const int from = 8 - kAcrossPad, to = W + kAcrossPad;
    const uint8_t* level = dark;
    int length = 1, which = 0;
    for (; length * 2 <= reach; length *= 2, which ^= 1) {
        uint8_t* next = windows[which];
        int j = from;
#if defined(__SSE2__)
        for (; j + 16 <= to; j += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(next + j),
                             _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(level + j)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(level + j - length))));
#endif
        for (; j < to; ++j) next[j] = level[j] | level[j - length];
        level = next;
    }
    // Left: the windows ending at i - 1 and at i - 1 - (reach - L); right:
    // those ending at i + L and at i + reach.
    const int far = reach - length;
    i = 0;
#if defined(__SSE2__)
    const __m128i edge = _mm_set1_epi8(static_cast<char>(kBrightAbove));
    auto at = [&](int j) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(level + j)); };
    for (; i + 16 <= W; i += 16) {
        const __m128i left = _mm_or_si128(at(i - 1), at(i - 1 - far));
        const __m128i right = _mm_or_si128(at(i + length), at(i + reach));
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
        const __m128i bright = _mm_xor_si128(_mm_cmpeq_epi8(_mm_max_epu8(x, edge), edge), _mm_set1_epi8(1));
        // 1 where bright, 0xFE where not: against the windows' 0 or 1 only the low bit counts.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(mark + i), _mm_and_si128(_mm_and_si128(left, right), bright));
    }
#endif
    for (; i < W; ++i) {
        const uint8_t left = level[i - 1] | level[i - 1 - far], right = level[i + length] | level[i + reach];
        mark[i] = left & right & (v[i] > kBrightAbove);
    }
}

// mark |= above & below & (v > kBrightAbove) over a row; answers whether any
// mark of the row is set.
bool mark_down_and_up(const uint8_t* v, const uint8_t* above, const uint8_t* below, uint8_t* mark, int W) {
    int i = 0;
    bool any = false;
#if defined(__SSE2__)
    const __m128i edge = _mm_set1_epi8(static_cast<char>(kBrightAbove)), one = _mm_set1_epi8(1);
    __m128i seen = _mm_setzero_si128();
    auto at = [&](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)); };
    for (; i + 16 <= W; i += 16) {
        const __m128i bright = _mm_andnot_si128(_mm_cmpeq_epi8(_mm_max_epu8(at(v), edge), edge), one);
        const __m128i m = _mm_or_si128(at(mark), _mm_and_si128(_mm_and_si128(at(above), at(below)), bright));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(mark + i), m);
        seen = _mm_or_si128(seen, m);
    }
    any = _mm_movemask_epi8(_mm_cmpeq_epi8(seen, _mm_setzero_si128())) != 0xFFFF;
#endif
    for (; i < W; ++i) {
        mark[i] |= above[i] & below[i] & (v[i] > kBrightAbove);
        any |= mark[i] != 0;
    }
    return any;
}

struct StrokeScratch {
    std::vector<uint8_t> v, mark, above, below, rows, dark_row, windows[2];
    std::vector<PixelRun> runs;
};

}  // namespace

void find_bright_strokes_into(RgbaView picture, std::vector<uint8_t>& out) {
    const int W = static_cast<int>(picture.width), H = static_cast<int>(picture.height);
    const size_t n = static_cast<size_t>(std::max(W, 0)) * std::max(H, 0);
    if (n == 0) {
        out.clear();
        return;
    }
    thread_local StrokeScratch sc;
    std::vector<uint8_t>& v = sc.v;
    v.resize(n);
    uint8_t lo = 255, hi = 0;
    if (picture.packed()) {
        std::tie(lo, hi) = brightest_channels(picture.px, n, v.data());
    } else {
        for (int y = 0; y < H; ++y) {
            const auto [row_lo, row_hi] = brightest_channels(picture.pixel(0, static_cast<uint32_t>(y)),
                                                             static_cast<size_t>(W), &v[static_cast<size_t>(y) * W]);
            lo = std::min(lo, row_lo), hi = std::max(hi, row_hi);
        }
    }
    out.assign(n, 0);
    // Without a bright pixel, or a dark one to edge it, nothing is a stroke.
    if (lo >= kDarkBelow || hi <= kBrightAbove) return;

    const int reach = std::clamp(H / 9, 3, 12);

    // A bright pixel is on a stroke when dark pixels lie within reach on both
    // sides, across a row or down a column. Across, the row's dark pixels are
    // looked up in windows; down and up, the rows since the last dark pixel of
    // each column are counted, so each direction is one sweep. The rows are
    // swept across and downwards together, then upwards.
    std::vector<uint8_t>& mark = sc.mark;
    std::vector<uint8_t>& above = sc.above;
    std::vector<uint8_t>& below = sc.below;
    mark.resize(n);  // every pixel is written by the sweep across
    above.resize(n);
    below.resize(static_cast<size_t>(W));
    sc.rows.assign(static_cast<size_t>(W), kFarRows);
    // The row's dark pixels and the windows over them, with clear bytes on
    // either side.
    const size_t padded = static_cast<size_t>(W) + 2 * kAcrossPad;
    sc.dark_row.assign(padded, 0);
    for (std::vector<uint8_t>& w : sc.windows) w.assign(padded, 0);  // the far left stays clear
    uint8_t* dark_row = sc.dark_row.data() + kAcrossPad;
    uint8_t* const windows[2] = {sc.windows[0].data() + kAcrossPad, sc.windows[1].data() + kAcrossPad};
    for (int t = 0; t < H; ++t) {
        const size_t row = static_cast<size_t>(t) * W;
        const uint8_t* vr = v.data() + row;
        uint8_t* mr = mark.data() + row;
        across_row(vr, dark_row, windows, mr, W, reach);
        sweep_row(vr, sc.rows.data(), above.data() + row, W, static_cast<uint8_t>(reach));
    }
    std::fill(sc.rows.begin(), sc.rows.end(), kFarRows);
    bool marked = false;
    for (int t = H - 1; t >= 0; --t) {
        const size_t row = static_cast<size_t>(t) * W;
        const uint8_t* vr = v.data() + row;
        sweep_row(vr, sc.rows.data(), below.data(), W, static_cast<uint8_t>(reach));
        marked |= mark_down_and_up(vr, above.data() + row, below.data(), mark.data() + row, W);
    }
    if (!marked) return;  // nothing to clean or grow: the mask stays clear

    // Specks and flat streaks are no letters: drop 8-connected parts of at most
    // 11 pixels or fewer rows than a letter is high.
    const int min_rows = H > 95 ? H / 16 : 5;
    std::vector<PixelRun>& runs = sc.runs;
    const int parts = find_marked_runs(mark.data(), W, H, runs);
    struct Span {
        int pixels = 0, top = INT_MAX, bottom = -1;
    };
    std::vector<Span> spans(static_cast<size_t>(parts));
    for (const PixelRun& r : runs) {
        Span& s = spans[r.part];
        s.pixels += r.x1 - r.x0;
        s.top = std::min(s.top, r.y);
        s.bottom = std::max(s.bottom, r.y);
    }
    bool any = false;
    for (const PixelRun& r : runs) {
        const Span& s = spans[r.part];
        if (s.pixels <= 11 || s.bottom - s.top + 1 < min_rows)
            std::fill(mark.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(r.y) * W + r.x0),
                      mark.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(r.y) * W + r.x1), 0);
        else
            any = true;
    }
    if (!any) return;

    // Grow by one pixel into fairly bright neighbours, reading the cleaned mask
    // only, so anti-aliased stroke edges join the strokes.
    std::memcpy(out.data(), mark.data(), n);
    for (int t = 1; t + 1 < H; ++t) {
        const size_t row = static_cast<size_t>(t) * W;
        const uint8_t* m = mark.data() + row;
        const uint8_t* vr = v.data() + row;
        uint8_t* o = out.data() + row;
        int i = 1;
#if defined(__SSE2__)
        // Sixteen at a time: marked, or fairly bright with a marked neighbour.
        const __m128i fair = _mm_set1_epi8(static_cast<char>(149)), one = _mm_set1_epi8(1);
        auto at = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        for (; i + 17 <= W; i += 16) {
            const __m128i near = _mm_or_si128(_mm_or_si128(at(m + i - 1), at(m + i + 1)), _mm_or_si128(at(m + i - W), at(m + i + W)));
            const __m128i bright = _mm_andnot_si128(_mm_cmpeq_epi8(_mm_max_epu8(at(vr + i), fair), fair), one);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), _mm_or_si128(at(m + i), _mm_and_si128(near, bright)));
        }
#endif
        for (; i + 1 < W; ++i) {
            if (m[i] || vr[i] <= 149) continue;
            if (m[i - 1] || m[i + 1] || m[i - W] || m[i + W]) o[i] = 1;
        }
    }
}

std::vector<uint8_t> find_bright_strokes(RgbaView picture) {
    std::vector<uint8_t> out;
    find_bright_strokes_into(picture, out);
    return out;
}

namespace {

// One source row as grey values, one byte a pixel, each pixel written R times
// (1, or 2 when the picture is read at twice its size). Mode and size are
// template arguments so nothing is decided per pixel.
#if defined(__SSE2__)
// Four pixels at once, the grey values as 32-bit lanes. Every lane's upper
// half stays zero, so the 16-bit operations never mix neighbouring channels.
template <PrepMode M>
inline __m128i grey4(__m128i px) {
    const __m128i byte = _mm_set1_epi32(0xFF);
    const __m128i r = _mm_and_si128(px, byte);
    const __m128i g = _mm_and_si128(_mm_srli_epi32(px, 8), byte);
    const __m128i b = _mm_and_si128(_mm_srli_epi32(px, 16), byte);
    if constexpr (M == PrepMode::invert_max) {
        return _mm_xor_si128(_mm_max_epi16(_mm_max_epi16(r, g), b), byte);
    } else if constexpr (M == PrepMode::invert_min) {
        return _mm_xor_si128(_mm_min_epi16(_mm_min_epi16(r, g), b), byte);
    } else {
        const __m128i hi = _mm_max_epi16(_mm_max_epi16(r, g), b);
        const __m128i lo = _mm_min_epi16(_mm_min_epi16(r, g), b);
        const __m128i coloured = _mm_cmpgt_epi16(_mm_sub_epi16(hi, lo), _mm_set1_epi32(80));
        const __m128i v = _mm_or_si128(_mm_and_si128(coloured, hi), _mm_andnot_si128(coloured, lo));
        const __m128i floor150 = _mm_set1_epi32(150);
        const __m128i over = _mm_sub_epi16(_mm_max_epi16(v, floor150), floor150);  // 0..105
        // over * 255 / 105 = over * 17 / 7, and n / 7 = n * 9363 >> 16 for every n here (at most 1785).
        const __m128i stretched = _mm_mulhi_epu16(_mm_mullo_epi16(over, _mm_set1_epi32(17)), _mm_set1_epi32(9363));
        return _mm_xor_si128(stretched, byte);
    }
}

// Sixteen grey bytes at `o`, each written R times.
template <uint32_t R>
inline void put16(uint8_t* o, __m128i v) {
    if constexpr (R == 1) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(v, v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), _mm_unpackhi_epi8(v, v));
    }
}
#endif

#if defined(QUORIN_AVX2)
// grey4 on eight pixels: the same operations on both 128-bit halves.
template <PrepMode M>
QUORIN_AVX2 inline __m256i grey8(__m256i px) {
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i r = _mm256_and_si256(px, byte);
    const __m256i g = _mm256_and_si256(_mm256_srli_epi32(px, 8), byte);
    const __m256i b = _mm256_and_si256(_mm256_srli_epi32(px, 16), byte);
    if constexpr (M == PrepMode::invert_max) {
        return _mm256_xor_si256(_mm256_max_epi16(_mm256_max_epi16(r, g), b), byte);
    } else if constexpr (M == PrepMode::invert_min) {
        return _mm256_xor_si256(_mm256_min_epi16(_mm256_min_epi16(r, g), b), byte);
    } else {
        const __m256i hi = _mm256_max_epi16(_mm256_max_epi16(r, g), b);
        const __m256i lo = _mm256_min_epi16(_mm256_min_epi16(r, g), b);
        const __m256i coloured = _mm256_cmpgt_epi16(_mm256_sub_epi16(hi, lo), _mm256_set1_epi32(80));
        const __m256i v = _mm256_or_si256(_mm256_and_si256(coloured, hi), _mm256_andnot_si256(coloured, lo));
        const __m256i floor150 = _mm256_set1_epi32(150);
        const __m256i over = _mm256_sub_epi16(_mm256_max_epi16(v, floor150), floor150);
        const __m256i stretched =
            _mm256_mulhi_epu16(_mm256_mullo_epi16(over, _mm256_set1_epi32(17)), _mm256_set1_epi32(9363));
        return _mm256_xor_si256(stretched, byte);
    }
}

// The pixels of a row from 0 while sixteen fit, as grey_row does them;
// answers where it stopped.
template <PrepMode M, uint32_t R>
QUORIN_AVX2 uint32_t grey_row_avx2(const uint8_t* px, uint32_t W, uint8_t* out) {
    // The packs work within halves: the four-byte groups come out as 0, 2 | 1, 3
    // of the wanted order 0, 1, 2, 3 and are put back in place.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5);
    uint32_t i = 0;
    for (; i + 16 <= W; i += 16) {
        const uint8_t* p = px + static_cast<size_t>(i) * 4;
        const __m256i g0 = grey8<M>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
        const __m256i g1 = grey8<M>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)));
        const __m256i words = _mm256_packus_epi32(g0, g1);
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words), order);
        put16<R>(out + static_cast<size_t>(i) * R, _mm256_castsi256_si128(bytes));
    }
    _mm256_zeroupper();
    return i;
}

// grey8 of both first passes on eight pixels, their channels' maximum shared.
QUORIN_AVX2 inline void first_passes8(__m256i px, __m256i& inverted, __m256i& stretched) {
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i r = _mm256_and_si256(px, byte);
    const __m256i g = _mm256_and_si256(_mm256_srli_epi32(px, 8), byte);
    const __m256i b = _mm256_and_si256(_mm256_srli_epi32(px, 16), byte);
    const __m256i hi = _mm256_max_epi16(_mm256_max_epi16(r, g), b);
    const __m256i lo = _mm256_min_epi16(_mm256_min_epi16(r, g), b);
    inverted = _mm256_xor_si256(hi, byte);
    const __m256i coloured = _mm256_cmpgt_epi16(_mm256_sub_epi16(hi, lo), _mm256_set1_epi32(80));
    const __m256i v = _mm256_or_si256(_mm256_and_si256(coloured, hi), _mm256_andnot_si256(coloured, lo));
    const __m256i floor150 = _mm256_set1_epi32(150);
    const __m256i over = _mm256_sub_epi16(_mm256_max_epi16(v, floor150), floor150);
    stretched = _mm256_xor_si256(
        _mm256_mulhi_epu16(_mm256_mullo_epi16(over, _mm256_set1_epi32(17)), _mm256_set1_epi32(9363)), byte);
}

// Sixteen grey values as 32-bit lanes (two groups of eight) packed to bytes in order.
QUORIN_AVX2 inline __m128i grey_bytes16(__m256i g0, __m256i g1) {
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5);
    const __m256i words = _mm256_packus_epi32(g0, g1);
    return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words), order));
}

// Both first passes of a row from one read of each pixel, while the next
// source row is asked for from memory (`next`, or null): an area is a part of
// a new frame, not in the cache, and its rows lie pages apart. Answers where
// it stopped; the same bytes as grey_row_avx2 of each mode.
template <uint32_t R>
QUORIN_AVX2 uint32_t first_passes_row_avx2(const uint8_t* px, const uint8_t* next, uint32_t W, uint8_t* out_max,
                                           uint8_t* out_stretch) {
    uint32_t i = 0;
    for (; i + 16 <= W; i += 16) {
        const uint8_t* p = px + static_cast<size_t>(i) * 4;
        if (next) _mm_prefetch(reinterpret_cast<const char*>(next + static_cast<size_t>(i) * 4), _MM_HINT_T0);
        __m256i a0, b0, a1, b1;
        first_passes8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), a0, b0);
        first_passes8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), a1, b1);
        put16<R>(out_max + static_cast<size_t>(i) * R, grey_bytes16(a0, a1));
        put16<R>(out_stretch + static_cast<size_t>(i) * R, grey_bytes16(b0, b1));
    }
    _mm256_zeroupper();
    return i;
}
#endif

template <PrepMode M, uint32_t R>
void grey_row(const uint8_t* px, const uint8_t* strokes, uint32_t W, uint8_t* out) {
    uint32_t i = 0;
#if defined(__SSE2__)
    if constexpr (M != PrepMode::stroke_mask) {
#if defined(QUORIN_AVX2)
        if (cpu_has_avx2()) i = grey_row_avx2<M, R>(px, W, out);
#endif
        for (; i + 16 <= W; i += 16) {
            const uint8_t* p = px + static_cast<size_t>(i) * 4;
            auto four = [&](int k) { return grey4<M>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k * 16))); };
            // Values up to 255: the signed pack keeps them.
            const __m128i lo = _mm_packs_epi32(four(0), four(1)), hi = _mm_packs_epi32(four(2), four(3));
            put16<R>(out + static_cast<size_t>(i) * R, _mm_packus_epi16(lo, hi));
        }
    } else {
        // Marks are 0 or 1: an unmarked pixel compares equal to 0, all ones (white).
        for (; i + 16 <= W; i += 16)
            put16<R>(out + static_cast<size_t>(i) * R,
                     _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(strokes + i)), _mm_setzero_si128()));
    }
#endif
    for (; i < W; ++i) {
        uint8_t g;
        if constexpr (M == PrepMode::stroke_mask) g = strokes[i] ? 0 : 255;
        else g = grey_of<M>(px[i * 4], px[i * 4 + 1], px[i * 4 + 2]);
        for (uint32_t r = 0; r < R; ++r) out[static_cast<size_t>(i) * R + r] = g;
    }
}

template <PrepMode M>
void grey_row_at(int d, const uint8_t* px, const uint8_t* strokes, uint32_t W, uint8_t* out) {
    if (d) grey_row<M, 2>(px, strokes, W, out);
    else grey_row<M, 1>(px, strokes, W, out);
}

// Source row t into its output row (and the one below it when doubled);
// `strokes`, the stroke mask's marks (one a source pixel), only for that mode.
void grey_row_of(PrepMode mode, RgbaView picture, const uint8_t* strokes, int d, uint32_t t, uint8_t* out) {
    const uint32_t W = picture.width;
    const size_t row_bytes = static_cast<size_t>(W) << d;
    const uint8_t* px = picture.pixel(0, t);
    const uint8_t* st = strokes ? strokes + static_cast<size_t>(t) * W : nullptr;
    uint8_t* row = out + (static_cast<size_t>(t) << d) * row_bytes;
    switch (mode) {
        case PrepMode::invert_max: grey_row_at<PrepMode::invert_max>(d, px, st, W, row); break;
        case PrepMode::invert_min: grey_row_at<PrepMode::invert_min>(d, px, st, W, row); break;
        case PrepMode::bright_stretch: grey_row_at<PrepMode::bright_stretch>(d, px, st, W, row); break;
        case PrepMode::stroke_mask: grey_row_at<PrepMode::stroke_mask>(d, px, st, W, row); break;
    }
    if (d) std::memcpy(row + row_bytes, row, row_bytes);
}

void grey_rows(PrepMode mode, RgbaView picture, const uint8_t* strokes, int d, uint8_t* out) {
    for (uint32_t t = 0; t < picture.height; ++t) grey_row_of(mode, picture, strokes, d, t, out);
}

// Room for n grey bytes. A thread's pass buffers (`reused`) only grow and
// hold the picture in their first n bytes: read areas of several sizes take
// turns in them, and a vector grown back to a size it had would clear the
// bytes about to be written.
void size_grey(PreparedPicture& p, size_t n, bool reused) {
    if (!reused || p.grey.size() < n) p.grey.resize(n);
}

void prepare_into(RgbaView picture, PrepMode mode, uint32_t max_dimension, PreparedPicture& out, bool reused);

}  // namespace

PreparedPicture prepare_picture(RgbaView picture, PrepMode mode, uint32_t max_dimension) {
    PreparedPicture out;
    prepare_picture_into(picture, mode, max_dimension, out);
    return out;
}

void prepare_picture_into(RgbaView picture, PrepMode mode, uint32_t max_dimension, PreparedPicture& out) {
    prepare_into(picture, mode, max_dimension, out, false);
}

namespace {

void prepare_into(RgbaView picture, PrepMode mode, uint32_t max_dimension, PreparedPicture& out, bool reused) {
    const uint32_t W = picture.empty() ? 0 : picture.width, H = picture.empty() ? 0 : picture.height;
    const int d = H < kDoubleBelowHeight ? 1 : 0;
    uint32_t w = W << d, h = H << d;

    // The mask's buffer is the thread's, like the prepared picture's.
    thread_local std::vector<uint8_t> stroke_buffer;
    if (mode == PrepMode::stroke_mask) find_bright_strokes_into(picture, stroke_buffer);
    const uint8_t* strokes = mode == PrepMode::stroke_mask ? stroke_buffer.data() : nullptr;

    size_grey(out, static_cast<size_t>(w) * h, reused);
    if (w != 0 && h != 0) grey_rows(mode, picture, strokes, d, out.grey.data());
    bool halved = false;
    while (w > max_dimension || h > max_dimension) {
        uint32_t nw = 0, nh = 0;
        out.grey = halve(out.grey, w, h, nw, nh);
        w = nw;
        h = nh;
        halved = true;
        if (w == 0 || h == 0) break;
    }
    out.width = w;
    out.height = h;
    out.scale = halved ? (w ? static_cast<double>(W) / w : 1.0) : 1.0 / (d + 1);
}

// Every pass of the thread prepares into the same two buffers: no
// allocation, no clearing of pixels about to be written.
PreparedPicture& pass_buffer(size_t which) {
    thread_local PreparedPicture buffers[2];
    return buffers[which];
}

Result<std::vector<OcrWord>> recognize(TextRecognizer& recognizer, const PreparedPicture& prepared) {
    auto words = recognizer.recognize_grey_words(
        std::span<const uint8_t>(prepared.grey.data(), size_t{prepared.width} * prepared.height), prepared.width,
        prepared.height);
    if (!words) return Error{words.error()};
    return scale_rects(std::move(words.value()), prepared.scale);
}

// Both first passes row by row, each source row read for both while it is in
// the cache, when the picture needs neither halving nor more than the
// engine's limit; false (nothing made) otherwise.
bool prepare_first_passes(RgbaView picture, uint32_t max_dimension, PreparedPicture& a, PreparedPicture& b) {
    const uint32_t W = picture.empty() ? 0 : picture.width, H = picture.empty() ? 0 : picture.height;
    const int d = H < kDoubleBelowHeight ? 1 : 0;
    const uint32_t w = W << d, h = H << d;
    if (w == 0 || h == 0 || w > max_dimension || h > max_dimension) return false;
    for (PreparedPicture* p : {&a, &b}) {
        p->width = w, p->height = h, p->scale = 1.0 / (d + 1);
        size_grey(*p, static_cast<size_t>(w) * h, true);
    }
#if defined(QUORIN_AVX2)
    if (cpu_has_avx2()) {
        const size_t row_bytes = size_t{w};
        for (uint32_t t = 0; t < H; ++t) {
            const uint8_t* px = picture.pixel(0, t);
            const uint8_t* next = t + 1 < H ? picture.pixel(0, t + 1) : nullptr;
            uint8_t* ra = a.grey.data() + (size_t{t} << d) * row_bytes;
            uint8_t* rb = b.grey.data() + (size_t{t} << d) * row_bytes;
            const uint32_t i = d ? first_passes_row_avx2<2>(px, next, W, ra, rb)
                                 : first_passes_row_avx2<1>(px, next, W, ra, rb);
            // The rest of the row as the single passes do it.
            const uint8_t* rest = px + size_t{i} * 4;
            const size_t at = size_t{i} << d;
            if (d) {
                grey_row<PrepMode::invert_max, 2>(rest, nullptr, W - i, ra + at);
                grey_row<PrepMode::bright_stretch, 2>(rest, nullptr, W - i, rb + at);
                std::memcpy(ra + row_bytes, ra, row_bytes);
                std::memcpy(rb + row_bytes, rb, row_bytes);
            } else {
                grey_row<PrepMode::invert_max, 1>(rest, nullptr, W - i, ra + at);
                grey_row<PrepMode::bright_stretch, 1>(rest, nullptr, W - i, rb + at);
            }
        }
        return true;
    }
#endif
    for (uint32_t t = 0; t < H; ++t) {
        grey_row_of(PrepMode::invert_max, picture, nullptr, d, t, a.grey.data());
        grey_row_of(PrepMode::bright_stretch, picture, nullptr, d, t, b.grey.data());
    }
    return true;
}

}  // namespace

Result<std::vector<OcrWord>> recognize_prepared_words(TextRecognizer& recognizer, RgbaView picture,
                                                      PrepMode mode) {
    const uint32_t max_dimension = recognizer.max_image_dimension();
    PreparedPicture& prepared = pass_buffer(0);
    prepare_into(picture, mode, max_dimension, prepared, true);
    return recognize(recognizer, prepared);
}

Result<FirstPasses> recognize_first_passes(TextRecognizer& recognizer, RgbaView picture) {
    const uint32_t first_limit = recognizer.max_image_dimension();
    PreparedPicture &a = pass_buffer(0), &b = pass_buffer(1);
    const bool both = prepare_first_passes(picture, first_limit, a, b);
    if (!both) prepare_into(picture, PrepMode::invert_max, first_limit, a, true);
    auto first = recognize(recognizer, a);
    if (!first) return Error{first.error()};
    // The second pass asks the limit again, as a pass of its own would.
    const uint32_t second_limit = recognizer.max_image_dimension();
    if (!both || second_limit != first_limit) prepare_into(picture, PrepMode::bright_stretch, second_limit, b, true);
    auto second = recognize(recognizer, b);
    if (!second) return Error{second.error()};
    return FirstPasses{std::move(first.value()), std::move(second.value())};
}

std::optional<RgbaImage> crop_fraction_region(const RgbaImage& picture, double x, double y, double w, double h) {
    return crop_fraction_region(RgbaView(picture), x, y, w, h);
}

std::optional<PixelRect> fraction_region_rect(uint32_t width, uint32_t height, double x, double y, double w, double h) {
    if (width == 0 || height == 0) return std::nullopt;
    const double W = width, H = height;
    const int left = static_cast<int>(clamp_unit(x) * W), right = static_cast<int>(clamp_unit(x + w) * W);
    const int top = static_cast<int>(clamp_unit(y) * H), bottom = static_cast<int>(clamp_unit(y + h) * H);
    const int cw = std::max(right - left, 0), ch = std::max(bottom - top, 0);
    if (cw < 8 || ch < 8) return std::nullopt;
    return PixelRect{left, top, cw, ch};
}

std::optional<RgbaImage> crop_fraction_region(RgbaView picture, double x, double y, double w, double h) {
    if (picture.empty()) return std::nullopt;
    const std::optional<PixelRect> r = fraction_region_rect(picture.width, picture.height, x, y, w, h);
    if (!r) return std::nullopt;
    return packed_copy(picture.part(*r));
}

}  // namespace quorin
