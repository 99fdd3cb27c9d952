/*
 * Reduces the picture to one brightness level per 6 x 6 cell and looks in that coarse grid for a
 * box shaped like a phone screen. The levels are computed once; each threshold then only marks
 * cells, joins them into regions and judges the regions by size, fill and shape. The largest
 * candidate absorbs stacked neighbours, and the joined box must pass tests of proportion, border
 * distance and, at lower thresholds, contrast. The ladder search runs these steps from the
 * strictest threshold down and lets later results only widen the first one.
 */
#include "core/phone/phone_screen.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/base/grid_regions.h"
#include "core/base/rgb.h"

namespace quorin {
namespace {

constexpr uint32_t kCell = 6;

using CellRegion = GridRegion;

// Filled in a fixed order by regions_at: the size, then bright, then region and regions together.
// The numbers in region are positions in regions, so reordering or removing regions would break
// outside_cells.
struct CellGrid {
    uint32_t cols = 0, rows = 0;
    std::vector<uint8_t> bright;
    std::vector<int32_t> region;  // index of the cell's region, -1 for dark cells
    std::vector<CellRegion> regions;
};

// Per cell, the level up to which it counts as bright: a sample passes a
// threshold when its smallest channel reaches it and it is nearly grey (spread
// under 31), so the cell passes while its third-best sample does. One read of
// the picture serves every threshold of the ladder.
std::vector<int16_t> cell_levels(RgbaView pic, uint32_t cols, uint32_t rows) {
    // The largest offset is 4 and the grid has only whole cells, so a sample cannot fall outside
    // the picture.
    static constexpr std::array<std::array<uint32_t, 2>, 5> kSamples = {{{1, 1}, {4, 1}, {2, 2}, {1, 4}, {4, 4}}};
    std::vector<int16_t> levels(static_cast<size_t>(cols) * rows);
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < cols; ++c) {
            std::array<int16_t, 5> v{};
            for (size_t k = 0; k < kSamples.size(); ++k) {
                const Rgb px = rgb_at(pic, c * kCell + kSamples[k][0], r * kCell + kSamples[k][1]);
                v[k] = channel_spread(px) < 31 ? static_cast<int16_t>(channel_min(px)) : int16_t{-1};
            }
            // Descending order puts the third-best sample at index 2. Samples 200, 180, -1, 160,
            // 90 give 160: the cell is bright at threshold 150 but dark at 175.
            std::nth_element(v.begin(), v.begin() + 2, v.end(), std::greater<>());
            levels[static_cast<size_t>(r) * cols + c] = v[2];
        }
    }
    return levels;
}

void mark_bright_cells(const std::vector<int16_t>& levels, int threshold, CellGrid& g) {
    // A sample that is not grey never passes, not even a threshold of 0 or below.
    const int t = std::max(threshold, 0);
    g.bright.resize(levels.size());
    for (size_t i = 0; i < levels.size(); ++i) g.bright[i] = levels[i] >= t;
}

// Cells of the box reachable from its border without crossing the region:
// what is left is the region plus the holes it encloses.
uint32_t outside_cells(const CellGrid& g, const CellRegion& reg, int32_t index) {
    const uint32_t bw = reg.width(), bh = reg.height();
    std::vector<uint8_t> marked(static_cast<size_t>(bw) * bh, 0);
    std::vector<uint32_t> stack;
    auto foreign = [&](uint32_t c, uint32_t r) { return g.region[static_cast<size_t>(r) * g.cols + c] != index; };
    auto mark = [&](uint32_t c, uint32_t r) {
        const size_t k = static_cast<size_t>(r - reg.min_row) * bw + (c - reg.min_col);
        // Cells are marked before they are pushed, so each enters the stack at most once and the
        // final count is exact.
        if (marked[k] || !foreign(c, r)) return;
        marked[k] = 1;
        stack.push_back(static_cast<uint32_t>(k));
    };
    for (uint32_t c = reg.min_col; c <= reg.max_col; ++c) {
        mark(c, reg.min_row);
        mark(c, reg.max_row);
    }
    for (uint32_t r = reg.min_row; r <= reg.max_row; ++r) {
        mark(reg.min_col, r);
        mark(reg.max_col, r);
    }
    uint32_t count = 0;
    while (!stack.empty()) {
        const uint32_t k = stack.back();
        stack.pop_back();
        ++count;
        const uint32_t c = reg.min_col + k % bw, r = reg.min_row + k / bw;
        if (c > reg.min_col) mark(c - 1, r);
        if (c < reg.max_col) mark(c + 1, r);
        if (r > reg.min_row) mark(c, r - 1);
        if (r < reg.max_row) mark(c, r + 1);
    }
    return count;
}

// Here height is in pixels while W and H are cells. For a 1080-pixel-high picture (180 rows) the
// width must lie between 22 and 81 cells, and the height must be at least half the width. A box
// half filled with bright cells passes at once.
bool is_candidate(const CellGrid& g, const CellRegion& reg, int32_t index, uint32_t height) {
    const uint32_t W = reg.width(), H = reg.height();
    const uint64_t A = static_cast<uint64_t>(W) * H;
    if (W < height / 48 || W > g.rows * 9 / 20) return false;
    if (H < W / 2) return false;
    if (10ull * reg.cells >= 5 * A) return true;
    // A sparser region may be a frame around dark content, so its enclosed holes count too. With a
    // box of 200 cells, 80 of them bright and 20 reachable from outside, 180 are enclosed and 1800
    // >= 1400 passes.
    const uint64_t outside = outside_cells(g, reg, index);
    const uint64_t enclosed = A > outside ? A - outside : 0;
    return 10 * std::max<uint64_t>(enclosed, reg.cells) >= 7 * A;
}

// Compares the upper quartile of 19 x 7 samples inside the box (index 99 of 133) with the mean of
// one column on either side, a quarter of the width away but at least 6 pixels. The inside must be
// 50 levels brighter. The box has to lie within the picture, because only the side columns are
// clamped.
bool passes_contrast(RgbaView pic, const PixelRect& box) {
    const int64_t x = box.x, y = box.y, w = box.w, h = box.h;
    const int64_t m = std::max<int64_t>(6, w / 4);
    const int64_t xl = std::max<int64_t>(x - m, 0);
    const int64_t xr = std::min<int64_t>(x + w + m, static_cast<int64_t>(pic.width) - 1);
    std::vector<int> inside;
    inside.reserve(133);
    int64_t outside_sum = 0, outside_count = 0;
    for (int64_t k = 1; k <= 19; ++k) {
        const uint32_t yk = static_cast<uint32_t>(y + k * h / 20);
        for (int64_t l = 1; l <= 7; ++l)
            inside.push_back(brightness(rgb_at(pic, static_cast<uint32_t>(x + l * w / 8), yk)));
        outside_sum += brightness(rgb_at(pic, static_cast<uint32_t>(xl), yk));
        outside_sum += brightness(rgb_at(pic, static_cast<uint32_t>(xr), yk));
        outside_count += 2;
    }
    std::sort(inside.begin(), inside.end());
    const int p = inside[inside.size() * 3 / 4];
    return p >= outside_sum / outside_count + 50;
}

int64_t area(const PixelRect& r) { return static_cast<int64_t>(r.w) * r.h; }

std::optional<PixelRect> regions_at(RgbaView picture, const std::vector<int16_t>& levels, int32_t threshold, bool upright) {
    CellGrid g;
    g.cols = picture.width / kCell;
    g.rows = picture.height / kCell;
    mark_bright_cells(levels, threshold, g);
    g.regions = grid_regions(g.bright, g.cols, g.rows, &g.region);

    std::optional<size_t> winner;
    for (size_t i = 0; i < g.regions.size(); ++i) {
        if (!is_candidate(g, g.regions[i], static_cast<int32_t>(i), picture.height)) continue;
        // The comparison is >=, so of two equally large candidates the later one wins.
        if (!winner || g.regions[i].cells >= g.regions[*winner].cells) winner = i;
    }
    if (!winner) return std::nullopt;

    // A dark band across the screen splits it; stacked parts of about its width join.
    const CellRegion win = g.regions[*winner];
    const uint32_t wc = win.width();
    CellRegion box = win;
    // One pass over the regions while box grows: a region refused early is not tried again after
    // the box has become taller. The width limits stay tied to the original winner through wc.
    for (const CellRegion& q : g.regions) {
        if (q == win) continue;
        if (q.cells < wc) continue;
        if (q.min_row > box.max_row + 2 * wc || q.max_row + 2 * wc < box.min_row) continue;
        const int64_t s = std::max<int64_t>(static_cast<int64_t>(std::min(q.max_col, box.max_col)) -
                                                static_cast<int64_t>(std::max(q.min_col, box.min_col)),
                                            0);
        // s is one less than the number of shared columns, hence the added 10. With wc = 20, 16
        // shared columns give 160 >= 160 and join, while 15 do not.
        if (10 * s + 10 < 8 * static_cast<int64_t>(wc)) continue;
        if (q.width() > wc + wc / 5) continue;
        box.absorb(q);
    }

    const uint64_t W = box.width(), H = box.height();
    // An upright box needs a height of at least 1.25 times its width and 45 % of the grid rows;
    // otherwise 0.6 times the width and a fifth of the rows are enough.
    if (upright ? !(4 * H >= 5 * W && 100 * H >= 45ull * g.rows) : !(10 * H >= 6 * W && 5 * H >= g.rows))
        return std::nullopt;
    // Touching the top, left or right border rejects the box at any threshold. The bottom row is
    // tested only after the early return for 175 and above, so a very bright screen may run out of
    // the picture below.
    if (box.min_row == 0 || box.min_col == 0 || box.max_col + 1 >= g.cols) return std::nullopt;
    PixelRect px;
    px.x = static_cast<int>(kCell * box.min_col);
    px.y = static_cast<int>(kCell * box.min_row);
    px.w = static_cast<int>(std::min<uint64_t>(kCell * W, picture.width - static_cast<uint32_t>(px.x)));
    px.h = static_cast<int>(std::min<uint64_t>(kCell * H, picture.height - static_cast<uint32_t>(px.y)));
    if (threshold >= 175) return px;
    if (box.max_row + 1 >= g.rows) return std::nullopt;
    if (!passes_contrast(picture, px)) return std::nullopt;
    return px;
}

}  // namespace

std::optional<PixelRect> bright_regions(RgbaView picture, int32_t threshold, bool upright) {
    if (picture.empty() || picture.width < 96 || picture.height < 96) return std::nullopt;
    return regions_at(picture, cell_levels(picture, picture.width / kCell, picture.height / kCell), threshold, upright);
}

std::optional<PixelRect> find_phone_screen(RgbaView picture) {
    static constexpr std::array<int32_t, 7> kLadder = {175, 150, 130, 115, 100, 88, 75};
    if (picture.empty() || picture.width < 96 || picture.height < 96) return std::nullopt;
    const std::vector<int16_t> levels = cell_levels(picture, picture.width / kCell, picture.height / kCell);
    size_t i = 0;
    std::optional<PixelRect> first;
    // The increment still runs after a hit, so i already points at the next lower threshold when
    // the widening loop starts.
    for (; i < kLadder.size() && !first; ++i) first = regions_at(picture, levels, kLadder[i], true);
    if (!first) return std::nullopt;
    PixelRect best = *first;
    for (; i < kLadder.size(); ++i) {
        const auto b = regions_at(picture, levels, kLadder[i], true);
        if (!b) continue;
        const int64_t ix = std::min(b->right(), best.right()) - std::max(b->x, best.x);
        const int64_t iy = std::min(b->bottom(), best.bottom()) - std::max(b->y, best.y);
        if (ix <= 0 || iy <= 0) continue;
        // A wider box must cover at least 90 % of the current best and be larger than it;
        // otherwise it is a different bright area and is skipped.
        if (10 * ix * iy < 9 * area(best)) continue;
        if (area(*b) <= area(best)) continue;
        // The limit is measured against the first box, not the current best, so several small
        // steps cannot add up. A first area of 100000 allows at most 150000.
        if (2 * area(*b) > 3 * area(*first)) continue;
        best = *b;
    }
    return best;
}

}  // namespace quorin
