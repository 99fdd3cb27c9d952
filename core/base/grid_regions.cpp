/*
 * Labels the connected groups of non-zero cells in a row-major grid by flood fill, using an
 * explicit stack so a large region cannot exhaust the call stack; the label array doubles as the
 * visited mark.
 */
#include "core/base/grid_regions.h"

namespace quorin {

std::vector<GridRegion> grid_regions(std::span<const uint8_t> set, uint32_t cols, uint32_t rows,
                                     std::vector<int32_t>* region_of) {
    // A zero column count gives n = 0, so the divisions by cols below are not reached.
    const size_t n = std::min(set.size(), static_cast<size_t>(cols) * rows);
    std::vector<int32_t> own;
    std::vector<int32_t>& index = region_of ? *region_of : own;
    index.assign(n, -1);
    std::vector<GridRegion> regions;
    std::vector<uint32_t> stack;
    for (size_t start = 0; start < n; ++start) {
        if (!set[start] || index[start] >= 0) continue;
        const int32_t id = static_cast<int32_t>(regions.size());
        const uint32_t c0 = static_cast<uint32_t>(start % cols), r0 = static_cast<uint32_t>(start / cols);
        GridRegion reg{c0, r0, c0, r0, 0};
        index[start] = id;
        stack.assign(1, static_cast<uint32_t>(start));
        while (!stack.empty()) {
            const uint32_t k = stack.back();
            stack.pop_back();
            const uint32_t c = k % cols, r = k / cols;
            ++reg.cells;
            reg.min_col = std::min(reg.min_col, c);
            reg.max_col = std::max(reg.max_col, c);
            reg.min_row = std::min(reg.min_row, r);
            reg.max_row = std::max(reg.max_row, r);
            auto visit = [&](uint32_t q) {
                if (q < n && set[q] && index[q] < 0) {
                    // Labelling before the push keeps a cell from entering the stack twice.
                    index[q] = id;
                    stack.push_back(q);
                }
            };
            // With cols = 4, cell 4 starts row 1; without this test it would join cell 3 at the
            // end of row 0.
            if (c > 0) visit(k - 1);
            if (c + 1 < cols) visit(k + 1);
            if (r > 0) visit(k - cols);
            if (r + 1 < rows) visit(k + cols);
        }
        regions.push_back(reg);
    }
    if (!region_of) own.clear();
    return regions;
}

}  // namespace quorin
