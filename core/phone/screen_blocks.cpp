/*
 * Lays a grid of 6 x 6 cells over the slightly shrunken screen area and sets the cells that are
 * coloured or clearly darker than the screen, leaving out those covered by text lines. Set cells
 * are joined into regions, and regions close together are merged. Each region's box is trimmed of
 * thinly filled borders and then kept as a block, kept as a mark or dropped, depending on size,
 * shape and fill.
 */
#include "core/phone/screen_blocks.h"

#include <algorithm>
#include <array>

#include "core/base/grid_regions.h"
#include "core/base/rgb.h"

namespace quorin {
namespace {

// At most one empty cell column or row between them.
bool near(const GridRegion& a, const GridRegion& b) {
    return b.min_col <= a.max_col + 2 && b.min_row <= a.max_row + 2 && a.min_col <= b.max_col + 2 &&
           a.min_row <= b.max_row + 2;
}

// The cell lies under a text line's box (with a little margin) or its picture.
bool meets_line(const PhoneLine& l, int64_t cx, int64_t cy) {
    // The cell is judged by its centre and right or lower edge. A line with x = 100 and w = 50
    // covers cells starting from 94 to 150.
    const int64_t cc = cx + 3, cr = cy + 3;
    const int64_t lx = l.box.x, ly = l.box.y, lw = l.box.w, lh = l.box.h;
    if (lx <= cx + 6 && cc <= lx + lw + 3 && ly <= cy + 6 && cr <= ly + lh + 3) return true;
    if (!l.disk) return false;
    // This reads disk as a settled square with a top-left corner and a size; the raw find that the
    // field may hold earlier would give a wrong area.
    const int64_t ax = lx + l.disk->dx, ay = ly + l.disk->dy, size = l.disk->size;
    return ax <= cc && cc <= ax + size && ay <= cr && cr <= ay + size;
}

void sort_by_position(std::vector<PixelRect>& v) {
    std::stable_sort(v.begin(), v.end(), [](const PixelRect& a, const PixelRect& b) {
        return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
}

}  // namespace

uint32_t count_set_cells(const std::vector<uint8_t>& grid, uint32_t cols, uint32_t col_first, uint32_t col_last,
                         uint32_t row_first, uint32_t row_last) {
    if (col_last < col_first || row_last < row_first) return 0;
    uint32_t n = 0;
    // Adds up the cell values, so the grid must hold only 0 and 1. The ranges are not checked
    // against the grid's size.
    for (uint32_t r = row_first; r <= row_last; ++r)
        for (uint32_t c = col_first; c <= col_last; ++c) n += grid[static_cast<size_t>(r) * cols + c];
    return n;
}

PhoneBlocks find_phone_blocks(RgbaView picture, PixelRect region, const std::vector<PhoneLine>& lines) {
    PhoneBlocks out;
    if (picture.empty()) return out;
    const int64_t W = picture.width, H = picture.height;
    const int64_t w = std::max(region.w, 0), h = std::max(region.h, 0);
    // Leaves out a fortieth on each side, so the screen's rim does not become a region. A width of
    // 400 starts 10 pixels in and keeps 380, which makes 63 columns.
    const int64_t x0 = static_cast<int64_t>(region.x) + w / 40, y0 = static_cast<int64_t>(region.y) + h / 40;
    const int64_t iw = w - w / 20, ih = h - h / 20;
    if (iw < 48 || ih < 48) return out;
    const uint32_t cols = static_cast<uint32_t>(iw / 6), rows = static_cast<uint32_t>(ih / 6);

    auto pixel = [&](int64_t x, int64_t y) {
        return rgb_at(picture, static_cast<uint32_t>(std::clamp<int64_t>(x, 0, W - 1)),
                      static_cast<uint32_t>(std::clamp<int64_t>(y, 0, H - 1)));
    };
    std::vector<int> samples;
    for (int64_t j = 1; j <= 11; ++j)
        for (int64_t k = 1; k <= 7; ++k) {
            const int64_t row = y0 + ih * j / 12, col = x0 + iw * k / 8;
            if (row >= 0 && col >= 0 && row < H && col < W) samples.push_back(brightness(pixel(col, row)));
        }
    // Stands in when none of the sample points falls inside the picture; it equals a bright level
    // of 200.
    int64_t bound = 12400;
    if (!samples.empty()) {
        std::sort(samples.begin(), samples.end());
        // The upper quartile follows the bright background even if much of the screen is dark. A
        // level of 200 gives 12400, so grey pixels below brightness 124 count as ink.
        bound = 62 * samples[3 * samples.size() / 4];
    }
    // Coloured, or darker than 62 % of the screen's bright level.
    auto ink = [&](Rgb c) { return channel_spread(c) > 30 || brightness(c) * 100 < bound; };

    std::vector<uint8_t> grid(static_cast<size_t>(cols) * rows, 0);
    static constexpr std::array<std::array<int, 2>, 5> kPoints = {{{1, 1}, {4, 1}, {1, 4}, {4, 4}, {2, 3}}};
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < cols; ++c) {
            const int64_t cx = x0 + 6 * c, cy = y0 + 6 * r;
            if (std::any_of(lines.begin(), lines.end(), [&](const PhoneLine& l) { return meets_line(l, cx, cy); }))
                continue;
            int n = 0;
            for (const auto& p : kPoints) n += ink(pixel(cx + p[0], cy + p[1]));
            grid[static_cast<size_t>(r) * cols + c] = n >= 3;
        }
    }

    std::vector<GridRegion> regions = grid_regions(grid, cols, rows);
    merge_near_regions(regions, near);

    for (const GridRegion& reg : regions) {
        uint32_t t = reg.min_col, u = reg.min_row, v = reg.max_col, b = reg.max_row;
        // Removes one row or column per turn when less than half of it is set, then measures
        // again, because each cut changes the fill of the other sides. It stops before a side
        // shrinks below one cell. Counting uses the whole grid, so cells of other regions inside
        // the box count as well.
        for (;;) {
            const uint32_t n = v - t + 1, m = b - u + 1;
            if (n < 2 || m < 2) break;
            if (2 * count_set_cells(grid, cols, t, v, u, u) < n) ++u;
            else if (2 * count_set_cells(grid, cols, t, v, b, b) < n) --b;
            else if (2 * count_set_cells(grid, cols, t, t, u, b) < m) ++t;
            else if (2 * count_set_cells(grid, cols, v, v, u, b) < m) --v;
            else break;
        }
        const uint64_t n = v - t + 1, m = b - u + 1, f = count_set_cells(grid, cols, t, v, u, b);
        const int64_t bx = x0 + 6 * static_cast<int64_t>(t), by = y0 + 6 * static_cast<int64_t>(u);
        // On a grid of 63 x 120 cells a block needs at least 13 columns, 8 rows and half its cells
        // set. A mark has 4 to 10 columns, sides differing by no more than 10 to 7, and 45 % of
        // its cells set.
        if (5 * n >= cols && 16 * m >= rows && 100 * f >= 50 * n * m) {
            out.blocks.push_back({static_cast<int>(bx), static_cast<int>(by), static_cast<int>(6 * n), static_cast<int>(6 * m)});
        } else if (20 * n >= cols && 6 * n <= cols && 10 * m >= 7 * n && 10 * n >= 7 * m && 100 * f >= 45 * n * m) {
            // Marks are grown by 2 pixels on each side, while blocks keep their cell bounds.
            out.marks.push_back({static_cast<int>(std::max<int64_t>(bx - 2, 0)), static_cast<int>(std::max<int64_t>(by - 2, 0)),
                                 static_cast<int>(6 * n + 4), static_cast<int>(6 * m + 4)});
        }
    }
    sort_by_position(out.blocks);
    sort_by_position(out.marks);
    return out;
}

}  // namespace quorin
