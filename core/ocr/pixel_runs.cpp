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

}  // namespace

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
