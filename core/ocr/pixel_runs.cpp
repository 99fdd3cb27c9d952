#include "core/ocr/pixel_runs.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorin {
namespace {

int root_of(std::vector<PixelRun>& runs, int i) {
    while (runs[i].part != i) i = runs[i].part = runs[runs[i].part].part;
    return i;
}

}  // namespace

void join_run_with_row_above(std::vector<PixelRun>& runs, int id, size_t begin, size_t end) {
    const int x0 = runs[id].x0, x1 = runs[id].x1;
    for (size_t k = begin; k < end; ++k) {
        if (runs[k].x0 > x1) break;  // the row's runs are in x order
        if (runs[k].x1 < x0) continue;
        const int a = root_of(runs, static_cast<int>(k)), b = root_of(runs, id);
        if (a != b) runs[std::max(a, b)].part = std::min(a, b);  // the root stays the part's first run
    }
}

namespace {

// The first x from `x` on (before W) whose byte is (`marked`) or is not 0;
// W when there is none.
int next_in_row(const uint8_t* row, int x, int W, bool marked) {
#if defined(__SSE2__)
    for (; x + 16 <= W; x += 16) {
        const int zero = _mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)), _mm_setzero_si128()));
        const int hit = marked ? ~zero & 0xFFFF : zero;
        if (hit) return x + __builtin_ctz(static_cast<unsigned>(hit));
    }
#endif
    while (x < W && (row[x] != 0) != marked) ++x;
    return x;
}

// Row y's pixels below `level` as bits, 64 a word, the bits past W clear.
void bits_below(const uint8_t* row, int W, uint8_t level, std::vector<uint64_t>& bits) {
    std::fill(bits.begin(), bits.end(), 0);
    if (level == 0) return;
    int x = 0;
#if defined(__SSE2__)
    const __m128i top = _mm_set1_epi8(static_cast<char>(level - 1));
    for (; x + 16 <= W; x += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const auto under = static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, top), v)));
        bits[static_cast<size_t>(x) >> 6] |= under << (x & 63);
    }
#endif
    for (; x < W; ++x)
        if (row[x] < level) bits[static_cast<size_t>(x) >> 6] |= uint64_t{1} << (x & 63);
}

// The first x from `x` on whose bit is `set`; W when there is none.
int next_bit(const std::vector<uint64_t>& bits, int x, int W, bool set) {
    if (x >= W) return W;
    size_t i = static_cast<size_t>(x) >> 6;
    uint64_t m = (set ? bits[i] : ~bits[i]) & (~uint64_t{0} << (x & 63));
    while (!m) {
        if (++i * 64 >= static_cast<size_t>(W)) return W;
        m = set ? bits[i] : ~bits[i];
    }
    return std::min(static_cast<int>(i * 64) + __builtin_ctzll(m), W);
}

}  // namespace

int find_runs_below(const uint8_t* px, int W, int H, uint8_t level, std::vector<PixelRun>& runs) {
    // Each row is compared once, sixteen pixels at a time; its runs are then
    // read off the bits (busy scenes make thousands of short runs a row).
    std::vector<uint64_t> bits(static_cast<size_t>(std::max(W, 0) + 63) / 64);
    int row_y = -1;
    return find_runs(
        W, H,
        [&](int y, int x) {
            if (y != row_y) {
                bits_below(px + static_cast<size_t>(y) * W, W, level, bits);
                row_y = y;
            }
            const int x0 = next_bit(bits, x, W, true);
            return std::pair<int, int>{x0, next_bit(bits, x0, W, false)};
        },
        runs);
}

bool all_bytes_are(const uint8_t* px, int n, uint8_t v) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i want = _mm_set1_epi8(static_cast<char>(v));
    for (; x + 16 <= n; x += 16)
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px + x)), want)) != 0xFFFF)
            return false;
#endif
    return std::all_of(px + x, px + std::max(n, x), [v](uint8_t b) { return b == v; });
}

int find_marked_runs(const uint8_t* mask, int W, int H, std::vector<PixelRun>& runs) {
    return find_runs(
        W, H,
        [&](int y, int x) {
            const uint8_t* row = mask + static_cast<size_t>(y) * W;
            const int x0 = next_in_row(row, x, W, true);
            return std::pair<int, int>{x0, next_in_row(row, x0, W, false)};
        },
        runs);
}

int number_pixel_runs(std::vector<PixelRun>& runs) {
    for (int i = 0; i < static_cast<int>(runs.size()); ++i) runs[i].part = root_of(runs, i);
    int parts = 0;
    for (int i = 0; i < static_cast<int>(runs.size()); ++i)
        runs[i].part = runs[i].part == i ? parts++ : runs[runs[i].part].part;
    return parts;
}

}  // namespace quorin
