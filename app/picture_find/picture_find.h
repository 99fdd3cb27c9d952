#pragma once
// Finds the game's picture inside a window that also holds still parts (menus,
// side panels, black bars): the largest region whose brightness changes between
// grabs, with dark borders trimmed off, as fractions of the frame.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/config/config.h"
#include "core/frames/frame_hub.h"

namespace quorin {

inline constexpr uint32_t kFinderCell = 8;

// A rectangle in whole pixels.
struct FinderRect {
    uint32_t x = 0, y = 0, w = 0, h = 0;
    bool operator==(const FinderRect&) const = default;
};

// Frames in grab order; none when fewer than two, smaller than 64 × 64, of
// different sizes, or when nothing moved over at least 8 % of the cells.
std::optional<Crop> find_moving_picture(std::span<const Frame> frames);

// Mean luma of 16 samples per 8 × 8 cell, in cell-index order (row by row).
std::vector<double> luma_cell_grid(const Frame& frame, uint32_t cols, uint32_t rows);

// Drops columns and rows darker than luma 16 from the edges, never below 16 pixels.
FinderRect trim_dark_borders(const Frame& frame, FinderRect rect);

}  // namespace quorin
