#pragma once
// Connected regions of a grid of set cells (or pixels), and the merging of
// regions that lie near each other, shared by the picture readers.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace quorin {

struct GridRegion {
    uint32_t min_col = 0, min_row = 0, max_col = 0, max_row = 0;  // inclusive bounds
    uint32_t cells = 0;
    bool operator==(const GridRegion&) const = default;
    uint32_t width() const { return max_col - min_col + 1; }
    uint32_t height() const { return max_row - min_row + 1; }
    void absorb(const GridRegion& o) {
        min_col = std::min(min_col, o.min_col);
        min_row = std::min(min_row, o.min_row);
        max_col = std::max(max_col, o.max_col);
        max_row = std::max(max_row, o.max_row);
        cells += o.cells;
    }
};

// The 4-connected regions of the non-zero cells of a row-major grid, in the
// order of their first cell. With `region_of`, each set cell gets the index of
// its region and every other cell -1.
std::vector<GridRegion> grid_regions(std::span<const uint8_t> set, uint32_t cols, uint32_t rows,
                                     std::vector<int32_t>* region_of = nullptr);

// Repeatedly joins the first pair (i < j, in list order) that `near` accepts,
// into i, until no pair is near. `near` must not depend on the order of its
// arguments. After a join only the pairs the grown region takes part in can
// have changed, so the scan resumes there instead of at the first pair.
template <typename Near>
void merge_near_regions(std::vector<GridRegion>& regions, Near near) {
    size_t i = 0;
    while (i < regions.size()) {
        size_t j = i + 1;
        while (j < regions.size() && !near(regions[i], regions[j])) ++j;
        if (j == regions.size()) {
            ++i;
            continue;
        }
        regions[i].absorb(regions[j]);
        regions.erase(regions.begin() + static_cast<std::ptrdiff_t>(j));
        for (size_t a = 0; a < i; ++a)
            if (near(regions[a], regions[i])) {
                i = a;
                break;
            }
    }
}

}  // namespace quorin
