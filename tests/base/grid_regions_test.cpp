// Connected regions of a cell grid and the merging of near regions.
#include <gtest/gtest.h>

#include <random>

#include "core/base/grid_regions.h"

namespace quorin {
namespace {

// Rows are laid end to end, so column c of row r sits at r * width + c, with 1 for '#' and 0 for
// other characters. Rows must share one length, or the later ones shift sideways.
std::vector<uint8_t> grid(const std::vector<std::string>& rows) {
    std::vector<uint8_t> out;
    for (const auto& r : rows)
        for (char c : r) out.push_back(c == '#');
    return out;
}

TEST(GridRegions, FourConnectedInOrderOfTheirFirstCell) {
    const auto g = grid({"#..#.",
                         "#.##.",
                         "...#.",
                         ".#...",
                         "#...#"});
    std::vector<int32_t> index;
    const auto regions = grid_regions(g, 5, 5, &index);
    ASSERT_EQ(regions.size(), 5u);  // corners touching diagonally stay apart
    // The fields run min column, min row, max column, max row, cell count. The region after this
    // one spans columns 2 to 3 and rows 0 to 2 with 4 cells.
    EXPECT_EQ(regions[0], (GridRegion{0, 0, 0, 1, 2}));
    EXPECT_EQ(regions[1], (GridRegion{2, 0, 3, 2, 4}));
    EXPECT_EQ(regions[2], (GridRegion{1, 3, 1, 3, 1}));
    EXPECT_EQ(regions[3], (GridRegion{0, 4, 0, 4, 1}));
    EXPECT_EQ(regions[4], (GridRegion{4, 4, 4, 4, 1}));
    // Cell 7 of the 5-wide grid is row 1, column 2, a part of region 1. Empty cells get -1.
    EXPECT_EQ(index[7], 1);
    EXPECT_EQ(index[1], -1);
    EXPECT_TRUE(grid_regions({}, 0, 0).empty());
    EXPECT_TRUE(grid_regions(grid({"..", ".."}), 2, 2).empty());
}

// The plain rule: restart from the first pair after every join.
void merge_by_restarting(std::vector<GridRegion>& v, uint32_t gap) {
    // The gap is added to the unsigned bounds because a subtraction could wrap below zero. With
    // gap 1, max_col 3 is near min_col 4 but not near 5.
    auto near = [gap](const GridRegion& a, const GridRegion& b) {
        return b.min_col <= a.max_col + gap && a.min_col <= b.max_col + gap && b.min_row <= a.max_row + gap &&
               a.min_row <= b.max_row + gap;
    };
    for (bool again = true; again;) {
        again = false;
        for (size_t i = 0; i < v.size() && !again; ++i)
            for (size_t j = i + 1; j < v.size(); ++j)
                if (near(v[i], v[j])) {
                    // The absorb must come before the erase, which drops v[j]. As i < j, v[i]
                    // keeps its place.
                    v[i].absorb(v[j]);
                    v.erase(v.begin() + static_cast<std::ptrdiff_t>(j));
                    again = true;
                    break;
                }
    }
}

TEST(MergeNearRegions, SameJoinsAsRestartingFromTheFirstPair) {
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        std::vector<GridRegion> v;
        const int n = 2 + static_cast<int>(rng() % 30);
        for (int i = 0; i < n; ++i) {
            auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
            const uint32_t c = pick(60), r = pick(60);
            v.push_back({c, r, c + pick(4), r + pick(4), 1 + pick(9)});
        }
        const uint32_t gap = 1 + static_cast<uint32_t>(rng() % 3);
        std::vector<GridRegion> want = v;
        merge_by_restarting(want, gap);
        // The vectors are compared element by element, so order counts too: a joined region must
        // stay at the place of its earlier member.
        merge_near_regions(v, [gap](const GridRegion& a, const GridRegion& b) {
            return b.min_col <= a.max_col + gap && a.min_col <= b.max_col + gap && b.min_row <= a.max_row + gap &&
                   a.min_row <= b.max_row + gap;
        });
        ASSERT_EQ(v, want) << round;
    }
}

}  // namespace
}  // namespace quorin
