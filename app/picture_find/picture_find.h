#pragma once
// Finds the game's picture inside a window that also holds still parts (menus,
// side panels, black bars): the largest region whose brightness changes between
// grabs, with dark borders trimmed off, as fractions of the frame.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/base/clock.h"
#include "core/base/result.h"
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

// The wait before the second and before the third grab of a search.
inline constexpr std::chrono::milliseconds kFinderPause{600};
using FrameGrab = std::function<Result<std::shared_ptr<const Frame>>()>;

// The three pictures a search compares, grabbed one after the other with the pause
// before the second and the third; the first failing grab ends it with its text.
Result<std::vector<Frame>> grab_finder_frames(const FrameGrab& grab, Clock& clock);
// The moving part, held inside the picture; none when nothing usable moved (also
// when the part is the whole picture).
std::optional<Crop> find_picture_part(std::span<const Frame> frames);

// Mean luma of 16 samples per 8 × 8 cell, in cell-index order (row by row).
std::vector<double> luma_cell_grid(const Frame& frame, uint32_t cols, uint32_t rows);

// Drops columns and rows darker than luma 16 from the edges, never below 16 pixels.
FinderRect trim_dark_borders(const Frame& frame, FinderRect rect);

}  // namespace quorin
