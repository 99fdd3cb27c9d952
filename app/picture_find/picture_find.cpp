/*
 * Locates the part of a window where the picture moves by comparing brightness between successive
 * frames on a grid of small square cells. A search marks the cells whose mean luma jumps from one
 * frame to the next, joins them into regions and keeps the largest. The box of that region is
 * turned back into pixels, stripped of dark edges and given as fractions of the frame size. The
 * functions share no state: the caller carries the grabbed frames from the grabbing step to the
 * search.
 */
#include "app/picture_find/picture_find.h"

#include <algorithm>

#include "core/config/cleaning.h"

namespace quorin {

namespace {

constexpr uint32_t kMinFrameSide = 64;
constexpr double kChangedLuma = 4.0;
constexpr double kDarkLuma = 16.0;
constexpr uint32_t kMinTrimmedSide = 16;
// Measured on the box around the changed cells, not on their number. A 1280 × 720 frame has 160 ×
// 90 = 14400 cells, so a box of fewer than 1152 is turned down.
constexpr double kMinShare = 0.08;

// Reads four bytes per pixel, rows without padding, and gives 0 to 255. Nothing checks x and y
// here, so callers must keep them inside the frame.
double luma_at(const Frame& f, uint32_t x, uint32_t y) {
    const uint8_t* p = f.pixels.data() + (static_cast<size_t>(y) * f.width + x) * 4;
    return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
}

bool dark(const Frame& f, uint32_t x, uint32_t y) { return luma_at(f, x, y) < kDarkLuma; }

// luma_at trusts the frame's stated size, so a pixel buffer shorter than that must be turned down
// before the first sample.
bool frame_is_whole(const Frame& f) {
    return f.pixels.size() >= static_cast<size_t>(f.width) * f.height * 4;
}

}  // namespace

// Takes every second pixel both ways, 4 × 4 per cell. cols and rows must not exceed the frame's
// sides divided by 8, rounded down; a remainder at the right or bottom edge is not sampled.
std::vector<double> luma_cell_grid(const Frame& frame, uint32_t cols, uint32_t rows) {
    std::vector<double> grid(static_cast<size_t>(cols) * rows, 0.0);
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < cols; ++c) {
            double sum = 0;
            for (uint32_t dy = 0; dy < 8; dy += 2)
                for (uint32_t dx = 0; dx < 8; dx += 2) sum += luma_at(frame, c * kFinderCell + dx, r * kFinderCell + dy);
            grid[static_cast<size_t>(r) * cols + c] = sum / 16.0;
        }
    }
    return grid;
}

// Columns go first, judged over the full height; rows are then judged only over the columns that
// are left. A wholly dark 100 × 100 rectangle at the origin ends as 16 × 16 at (84, 84), because
// the left and top loops run until the minimum stops them.
FinderRect trim_dark_borders(const Frame& frame, FinderRect rect) {
    uint32_t x = rect.x, y = rect.y;
    // Must come before the subtractions below, which would wrap around in unsigned arithmetic.
    if (x >= frame.width || y >= frame.height) return {x, y, 0, 0};
    const uint32_t w0 = std::min(rect.w, frame.width - x);
    const uint32_t h0 = std::min(rect.h, frame.height - y);
    uint32_t w = w0, h = h0;

    if (w0 > kMinTrimmedSide) {
        auto column_dark = [&](uint32_t cx) {
            for (uint32_t yy = y; yy < y + h0; yy += 2)
                if (!dark(frame, cx, yy)) return false;
            return true;
        };
        while (w > kMinTrimmedSide && column_dark(x)) {
            ++x;
            --w;
        }
        // Counted from rect.x because x may have moved. With rect.x 0, w0 100 and ten dark columns
        // on the left, x is 10 and w is 90, but the right edge is still 99.
        uint32_t right = rect.x + w0 - 1;
        while (w > kMinTrimmedSide && column_dark(right)) {
            --w;
            --right;
        }
    }
    if (h0 > kMinTrimmedSide) {
        auto row_dark = [&](uint32_t ry) {
            for (uint32_t xx = x; xx < x + w; xx += 2)
                if (!dark(frame, xx, ry)) return false;
            return true;
        };
        while (h > kMinTrimmedSide && row_dark(y)) {
            ++y;
            --h;
        }
        uint32_t bottom = rect.y + h0 - 1;
        while (h > kMinTrimmedSide && row_dark(bottom)) {
            --h;
            --bottom;
        }
    }
    return {x, y, w, h};
}

std::optional<Crop> find_moving_picture(std::span<const Frame> frames) {
    if (frames.size() < 2) return std::nullopt;
    const uint32_t width = frames[0].width, height = frames[0].height;
    if (width < kMinFrameSide || height < kMinFrameSide) return std::nullopt;
    // The grids are compared index by index, so one frame of another size would pair cells from
    // different places.
    for (const Frame& f : frames)
        if (f.width != width || f.height != height || !frame_is_whole(f)) return std::nullopt;

    const uint32_t cols = width / kFinderCell, rows = height / kFinderCell;
    const size_t cells = static_cast<size_t>(cols) * rows;
    std::vector<uint8_t> changed(cells, 0);
    std::vector<double> before = luma_cell_grid(frames[0], cols, rows);
    // Each frame is compared with the one just before it, and a mark is never taken back: a cell
    // that moved in one pair only still counts.
    for (size_t i = 1; i < frames.size(); ++i) {
        std::vector<double> after = luma_cell_grid(frames[i], cols, rows);
        for (size_t c = 0; c < cells; ++c)
            if (std::abs(after[c] - before[c]) > kChangedLuma) changed[c] = 1;
        before = std::move(after);
    }

    // Spreads each changed cell to its eight neighbours so that nearby patches of motion join.
    // Changes in columns 3 and 6 of a row widen to 2–4 and 5–7, which touch and form one region.
    std::vector<uint8_t> widened(cells, 0);
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c) {
            if (!changed[static_cast<size_t>(r) * cols + c]) continue;
            // The lower bound is tested before subtracting because r - 1 would wrap around in row
            // 0.
            for (uint32_t rr = r > 0 ? r - 1 : 0; rr <= std::min(r + 1, rows - 1); ++rr)
                for (uint32_t cc = c > 0 ? c - 1 : 0; cc <= std::min(c + 1, cols - 1); ++cc)
                    widened[static_cast<size_t>(rr) * cols + cc] = 1;
        }

    struct Box {
        size_t size = 0;
        uint32_t r0 = 0, r1 = 0, c0 = 0, c1 = 0;
    };
    std::optional<Box> best;
    std::vector<uint8_t> visited(cells, 0);
    std::vector<size_t> stack;
    // Flood fill over the widened cells with an explicit stack, joining the four direct
    // neighbours. Each unvisited start cell opens a new region.
    for (size_t start = 0; start < cells; ++start) {
        if (!widened[start] || visited[start]) continue;
        Box box{0, rows, 0, cols, 0};
        box.r0 = box.r1 = static_cast<uint32_t>(start / cols);
        box.c0 = box.c1 = static_cast<uint32_t>(start % cols);
        visited[start] = 1;
        stack.assign(1, start);
        while (!stack.empty()) {
            const size_t i = stack.back();
            stack.pop_back();
            ++box.size;
            const uint32_t r = static_cast<uint32_t>(i / cols), c = static_cast<uint32_t>(i % cols);
            box.r0 = std::min(box.r0, r);
            box.r1 = std::max(box.r1, r);
            box.c0 = std::min(box.c0, c);
            box.c1 = std::max(box.c1, c);
            auto visit = [&](size_t j) {
                if (widened[j] && !visited[j]) {
                    // Marked when pushed, not when popped, so a cell enters the stack once and is
                    // counted once in the size.
                    visited[j] = 1;
                    stack.push_back(j);
                }
            };
            // The column tests stop a step from running into another row: in column 0, i - 1 is
            // the last cell of the row above.
            if (c > 0) visit(i - 1);
            if (c + 1 < cols) visit(i + 1);
            if (r > 0) visit(i - cols);
            if (r + 1 < rows) visit(i + cols);
        }
        if (!best || box.size > best->size) best = box;
    }
    if (!best) return std::nullopt;

    // The changed cells (not the widened ones) inside the region's box.
    bool any = false;
    // Widening added a rim of up to one cell, so the box is drawn again around the cells that
    // really changed.
    uint32_t r0 = 0, r1 = 0, c0 = 0, c1 = 0;
    for (uint32_t r = best->r0; r <= best->r1; ++r)
        for (uint32_t c = best->c0; c <= best->c1; ++c) {
            if (!changed[static_cast<size_t>(r) * cols + c]) continue;
            if (!any) {
                r0 = r1 = r;
                c0 = c1 = c;
                any = true;
            }
            r0 = std::min(r0, r);
            r1 = std::max(r1, r);
            c0 = std::min(c0, c);
            c1 = std::max(c1, c);
        }
    if (!any) return std::nullopt;
    const uint32_t box_rows = r1 - r0 + 1, box_cols = c1 - c0 + 1;
    if (static_cast<double>(box_rows * box_cols) / static_cast<double>(cells) < kMinShare) return std::nullopt;

    FinderRect px{c0 * kFinderCell, r0 * kFinderCell, box_cols * kFinderCell, box_rows * kFinderCell};
    FinderRect t = trim_dark_borders(frames.back(), px);
    const double W = width, H = height;
    return Crop{t.x / W, t.y / H, std::min(t.w, width - t.x) / W, std::min(t.h, height - t.y) / H};
}

Result<std::vector<Frame>> grab_finder_frames(const FrameGrab& grab, Clock& clock) {
    std::vector<Frame> frames;
    for (int i = 0; i < 3; ++i) {
        // No wait before the first grab, so a full search pauses for 1200 ms in all.
        if (i) clock.sleep_for(kFinderPause);
        Result<std::shared_ptr<const Frame>> f = grab();
        if (!f) return make_error(f.error());
        frames.push_back(**f);
    }
    return frames;
}

std::optional<Crop> find_picture_part(std::span<const Frame> frames) {
    std::optional<Crop> found = find_moving_picture(frames);
    return found ? normalize_crop(*found) : std::nullopt;
}

}  // namespace quorin
