/*
 * Looks for a light block of chat-panel proportions in the lower-right 30% of the frame. That area
 * is divided into small cells, each marked light or not from a few pixels; the largest connected
 * region becomes the candidate and has to pass tests of position, size, fill and dark content. The
 * first failed test gives none, without trying the next region.
 */
#include "core/chat/chat_panel.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/base/grid_regions.h"
#include "core/base/rgb.h"

namespace quorin {
namespace {

bool is_light(Rgb c) {
    const int m = channel_min(c), s = channel_spread(c);
    return (m >= 140 && s <= 25) || (m >= 195 && s <= 60);
}

bool is_dark(Rgb c) { return channel_max(c) < 90; }

}  // namespace

std::optional<PixelRect> find_chat_panel(RgbaView frame) {
    if (frame.empty()) return std::nullopt;
    // The span overload finds pixels by width alone, so padded rows are copied first.
    if (!frame.packed()) {
        const RgbaImage packed = packed_copy(frame);
        return find_chat_panel(packed.bytes(), frame.width, frame.height);
    }
    return find_chat_panel({frame.px, static_cast<size_t>(frame.width) * frame.height * 4}, frame.width, frame.height);
}

std::optional<PixelRect> find_chat_panel(std::span<const uint8_t> rgba, uint32_t width, uint32_t height) {
    if (width < 320 || height < 180 || rgba.size() < static_cast<size_t>(width) * height * 4) return std::nullopt;
    const RgbaView pic(rgba.data(), width, height);
    // At 1920x1080 the cells are 6 pixels wide, the search starts at (1344, 756) and the grid is
    // 96 by 54.
    const uint32_t c = std::max<uint32_t>(3, height / 180);
    const uint32_t x0 = 7 * width / 10, y0 = 7 * height / 10;
    if (width - x0 < c || height - y0 < c) return std::nullopt;
    const uint32_t nx = (width - x0) / c, ny = (height - y0) / c;

    // For c = 3 all five points fall on the middle pixel of the cell.
    const std::array<std::array<uint32_t, 2>, 5> offsets = {{{1, 1}, {c - 2, 1}, {1, c - 2}, {c - 2, c - 2}, {c / 2, c / 2}}};
    std::vector<uint8_t> light(static_cast<size_t>(nx) * ny, 0);
    for (uint32_t j = 0; j < ny; ++j) {
        for (uint32_t i = 0; i < nx; ++i) {
            const uint32_t cx = x0 + c * i, cy = y0 + c * j;
            int n = 0;
            for (const auto& o : offsets) n += is_light(rgb_at(pic, cx + o[0], cy + o[1]));
            light[static_cast<size_t>(j) * nx + i] = n >= 3;
        }
    }

    // Of equally large components the first one reached wins.
    std::optional<GridRegion> best;
    for (const GridRegion& comp : grid_regions(light, nx, ny))
        if (!best || comp.cells > best->cells) best = comp;

    if (!best) return std::nullopt;
    const GridRegion& p = *best;
    // A region on the left or top edge of the grid may go on outside it, so its true size is
    // unknown.
    if (p.min_col == 0 || p.min_row == 0) return std::nullopt;
    if (p.max_col + 1 >= nx - 1) return std::nullopt;
    const uint64_t W = static_cast<uint64_t>(c) * (p.max_col - p.min_col + 1);
    const uint64_t H = static_cast<uint64_t>(c) * (p.max_row - p.min_row + 1);
    // In a frame 1920 pixels wide, W must lie from 250 to 499.
    if (13ull * width > 100 * W || 100 * W > 26ull * width) return std::nullopt;
    if (5ull * height > 100 * H || 100 * H > 28ull * height) return std::nullopt;
    const double fill = static_cast<double>(c) * c * p.cells / (static_cast<double>(W) * static_cast<double>(H));
    if (fill < 0.7) return std::nullopt;
    const uint64_t X = x0 + static_cast<uint64_t>(c) * p.min_col;
    if (100 * (X + W) < 95ull * width) return std::nullopt;

    const uint64_t Y = y0 + static_cast<uint64_t>(c) * p.min_row;
    uint64_t n = 0, d = 0;
    for (uint64_t y = Y; y < Y + H && y < height; y += 2) {
        for (uint64_t x = X; x < X + W && x < width; x += 2) {
            ++n;
            d += is_dark(rgb_at(pic, static_cast<uint32_t>(x), static_cast<uint32_t>(y)));
        }
    }
    // Text darkens part of a panel: 1% to 25% of the sampled pixels must be dark, which refuses
    // blank areas and mostly dark ones.
    if (100 * d < n || 4 * d > n) return std::nullopt;
    return PixelRect{static_cast<int>(X), static_cast<int>(Y), static_cast<int>(W), static_cast<int>(H)};
}

}  // namespace quorin
