#include "core/ocr/pixel_runs.h"

#include <algorithm>

#include "core/base/simd.h"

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

#if defined(__x86_64__)
// The first pixels of bits_below (below), thirty-two at a time where the
// processor has AVX2; returns how many it took.
QUORIN_AVX2 int bits_below_avx2(const uint8_t* row, int W, uint8_t level, uint64_t* bits) {
    const __m256i top = _mm256_set1_epi8(static_cast<char>(level - 1));
    int x = 0;
    for (; x + 32 <= W; x += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
        const auto under = static_cast<uint64_t>(static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(v, top), v))));
        bits[static_cast<size_t>(x) >> 6] |= under << (x & 63);
    }
    _mm256_zeroupper();
    return x;
}
#endif

// Row y's pixels below `level` as bits, 64 a word, the bits past W clear.
void bits_below(const uint8_t* row, int W, uint8_t level, uint64_t* bits) {
    std::fill_n(bits, bit_words(W), uint64_t{0});
    if (level == 0) return;
    int x = 0;
#if defined(__x86_64__)
    if (cpu_has_avx2()) x = bits_below_avx2(row, W, level, bits);
#endif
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

}  // namespace

size_t bit_words(int W) { return static_cast<size_t>(std::max(W, 0) + 63) / 64; }

void bits_below_rows(const uint8_t* px, int W, int H, uint8_t level, std::vector<uint64_t>& bits) {
    const size_t words = bit_words(W);
    bits.resize(words * static_cast<size_t>(std::max(H, 0)));
    for (int y = 0; y < H; ++y) bits_below(px + static_cast<size_t>(y) * W, W, level, &bits[static_cast<size_t>(y) * words]);
}

int find_bit_runs(const uint64_t* bits, int W, int H, std::vector<PixelRun>& runs) {
    // Each row's runs are read off its words (busy scenes make thousands of
    // short runs a row) and joined with those of the row above in one walk:
    // both rows' runs are in x order.
    runs.clear();
    const size_t words = bit_words(W);
    size_t above_begin = 0, above_end = 0;
    for (int y = 0; y < H && words > 0; ++y) {
        const uint64_t* row = bits + static_cast<size_t>(y) * words;
        const size_t begin = runs.size();
        size_t i = 0;
        uint64_t w = row[0];
        for (;;) {
            while (w == 0 && ++i < words) w = row[i];
            if (w == 0) break;
            const int x0 = static_cast<int>(i * 64) + __builtin_ctzll(w);
            uint64_t gap = ~w & (~uint64_t{0} << (x0 & 63));
            while (gap == 0 && ++i < words) gap = ~row[i];
            // The bit after the run is clear (those past W are): the run ends
            // in word i, or at W past the last word.
            int x1 = W;
            if (gap != 0) {
                const int at = __builtin_ctzll(gap);
                x1 = static_cast<int>(i * 64) + at;
                w = row[i] & (~uint64_t{0} << at);
            }
            const int id = static_cast<int>(runs.size());
            runs.push_back(PixelRun{y, x0, x1, id});
            // Runs above that end left of this one end left of every later
            // one of the row too: they need not be looked at again.
            while (above_begin < above_end && runs[above_begin].x1 < x0) ++above_begin;
            join_run_with_row_above(runs, id, above_begin, above_end);
            if (gap == 0) break;
        }
        above_begin = begin;
        above_end = runs.size();
    }
    return number_pixel_runs(runs);
}

int find_runs_below(const uint8_t* px, int W, int H, uint8_t level, std::vector<PixelRun>& runs) {
    // Each row is compared once, sixteen pixels at a time; its runs are then
    // read off the bits.
    thread_local std::vector<uint64_t> bits;
    bits_below_rows(px, W, H, level, bits);
    return find_bit_runs(bits.data(), W, H, runs);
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
    // A run's parent comes before it (a root is its part's first run), so in
    // run order the parent already holds the number of its part.
    int parts = 0;
    for (int i = 0; i < static_cast<int>(runs.size()); ++i)
        runs[i].part = runs[i].part == i ? parts++ : runs[runs[i].part].part;
    return parts;
}

}  // namespace quorin
