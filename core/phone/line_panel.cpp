/*
 * Finds how far a coloured panel extends around a text line by walking outward from its box and
 * classing each visited pixel by which of two colours it is nearer to. Every side is walked from
 * several points, and the middle result becomes the distance by which that side moves out. All
 * four sides must give a result, otherwise the line gets no panel.
 */
#include "core/phone/line_panel.h"

#include <algorithm>
#include <vector>

namespace quorin {

std::optional<uint32_t> panel_run_length(int32_t limit, const WalkBounds& bounds, RgbaView picture, Rgb inside,
                                         Rgb outside, int32_t x, int32_t y, int32_t dx, int32_t dy) {
    int64_t last = 0, misses = 0;
    for (int64_t i = 1; i <= limit; ++i) {
        const int64_t px = x + i * dx, py = y + i * dy;
        // This is the sole check before the pixel is read, so the bounds passed in must lie within
        // the picture.
        if (px < bounds.x0 || px >= bounds.x1 || py < bounds.y0 || py >= bounds.y1) return std::nullopt;
        const Rgb p = rgb_at(picture, static_cast<uint32_t>(px), static_cast<uint32_t>(py));
        // An inside pixel clears the misses, so short gaps are bridged: steps 1 to 8 inside, 9
        // outside, 10 inside and 11 to 13 outside give 10. Misses before the first inside pixel
        // don't end the walk.
        if (channel_distance(p, inside) < channel_distance(p, outside)) {
            last = i;
            misses = 0;
        } else if (++misses >= 3 && last > 0) {
            return static_cast<uint32_t>(last);
        }
    }
    return std::nullopt;
}

std::optional<PixelRect> measure_line_panel(RgbaView picture, PixelRect line, Rgb inside, Rgb outside, PixelRect region) {
    if (picture.empty() || channel_distance(inside, outside) <= 3) return std::nullopt;
    const WalkBounds bounds{std::max<int64_t>(0, region.x), std::max<int64_t>(0, region.y),
                            std::min<int64_t>(static_cast<int64_t>(region.x) + region.w, picture.width),
                            std::min<int64_t>(static_cast<int64_t>(region.y) + region.h, picture.height)};
    const int32_t x = line.x, y = line.y, w = line.w, h = line.h;
    const int32_t limit = 2 * std::min(std::max(h, 10), 40);

    struct Side {
        bool horizontal;
        int32_t dx, dy;
    };
    // Right and down start one past the box, so their first tested pixel skips
    // the column or row right after it, as left and up do not.
    const Side sides[4] = {{true, -1, 0}, {true, 1, 0}, {false, 0, -1}, {false, 0, 1}};
    int64_t dist[4] = {};
    for (int s = 0; s < 4; ++s) {
        std::vector<uint32_t> runs;
        const Side& side = sides[s];
        const int kmax = side.horizontal ? 5 : 7;
        for (int k = 1; k <= kmax; ++k) {
            // Starting points stay off the box's corners: a box 80 wide and 24 high is walked from
            // columns 10 to 70 and rows 4 to 20.
            const int32_t sx = side.horizontal ? (side.dx < 0 ? x : x + w) : x + static_cast<int32_t>(static_cast<int64_t>(w) * k / 8);
            const int32_t sy = side.horizontal ? y + static_cast<int32_t>(static_cast<int64_t>(h) * k / 6) : (side.dy < 0 ? y : y + h);
            if (auto r = panel_run_length(limit, bounds, picture, inside, outside, sx, sy, side.dx, side.dy)) runs.push_back(*r);
        }
        if (runs.size() < 2) return std::nullopt;
        std::sort(runs.begin(), runs.end());
        // Runs of 2, 9, 10 and 11 give 10, so one walk stopped early has little effect; of two
        // runs the longer is taken.
        dist[s] = runs[runs.size() / 2];
    }
    const int64_t nx = std::max<int64_t>(x - dist[0], 0), ny = std::max<int64_t>(y - dist[2], 0);
    return PixelRect{static_cast<int>(nx), static_cast<int>(ny), static_cast<int>(w + dist[0] + dist[1]),
                     static_cast<int>(h + dist[2] + dist[3])};
}

}  // namespace quorin
