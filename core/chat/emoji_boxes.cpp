/*
 * Finds coloured pictures by testing each pixel of the clipped region, flood-filling accepted
 * neighbours into blobs and joining blobs that lie close together in the same columns. Size, fill
 * and surroundings are tested only after the joining, since one piece of a picture may be too
 * small by itself. What remains is sorted into rows and then left to right, so the order of the
 * list does not depend on the order in which blobs were found.
 */
#include "core/chat/emoji_boxes.h"

#include <algorithm>
#include <cmath>

#include "core/base/grid_regions.h"

namespace quorin {
namespace {

// Columns overlapping or touching, and fewer than m empty rows between them.
bool meet(const GridRegion& a, const GridRegion& b, uint32_t m) {
    // With m = 4, a region ending on row 10 meets one starting on row 14, with three empty rows
    // between them, but not one starting on row 15.
    return b.min_col <= a.max_col + 1 && a.min_col <= b.max_col + 1 && b.min_row <= a.max_row + m &&
           a.min_row <= b.max_row + m;
}

// Samples 32 points, eight along each side of a frame just outside the box, and asks half of them
// to be near the background colour. A point beyond the picture is a miss, so a box against both
// the right and bottom edges needs all 16 of its remaining points to match.
bool on_background(RgbaView pic, uint32_t X, uint32_t Y, uint32_t w, uint32_t h, Rgb bg) {
    const uint64_t top = Y < 3 ? 0 : Y - 3, bottom = static_cast<uint64_t>(Y) + h + 3;
    const uint64_t left = X < 3 ? 0 : X - 3, right = static_cast<uint64_t>(X) + w + 3;
    int matches = 0;
    auto test = [&](uint64_t x, uint64_t y) {
        if (x < pic.width && y < pic.height &&
            channel_distance(rgb_at(pic, static_cast<uint32_t>(x), static_cast<uint32_t>(y)), bg) < 45)
            ++matches;
    };
    for (uint64_t k = 0; k < 8; ++k) {
        const uint64_t xk = X + k * w / 8, yk = Y + k * h / 8;
        test(xk, top);
        test(xk, bottom);
        test(left, yk);
        test(right, yk);
    }
    return matches >= 16;
}

}  // namespace

bool is_emoji_pixel(Rgb p, Rgb b, Rgb t) {
    if (channel_spread(p) <= 70) return false;
    if (channel_distance(p, b) <= 60) return false;
    if (channel_distance(p, t) <= 60) return false;
    const double v[3] = {static_cast<double>(t.r) - b.r, static_cast<double>(t.g) - b.g, static_cast<double>(t.b) - b.b};
    const double d[3] = {static_cast<double>(p.r) - b.r, static_cast<double>(p.g) - b.g, static_cast<double>(p.b) - b.b};
    const double vv = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    // s is the pixel's position on the line from background (0) to text (1), and e is its offset
    // from that line. The max keeps the division defined when both colours are equal. On white
    // with text (200, 0, 0), the edge pixel (228, 128, 128) gives s near 0.5 and an offset below
    // 1, so it counts as text.
    const double s = std::clamp((d[0] * v[0] + d[1] * v[1] + d[2] * v[2]) / std::max(vv, 1.0), 0.0, 1.0);
    const double e[3] = {d[0] - s * v[0], d[1] - s * v[1], d[2] - s * v[2]};
    return std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]) > 40.0;
}

std::vector<PixelRect> find_emoji_boxes(RgbaView picture, PixelRect region, Rgb background, Rgb text, uint32_t size) {
    if (picture.empty()) return {};
    const uint32_t W = picture.width, H = picture.height;
    const uint32_t rx = std::min<uint32_t>(static_cast<uint32_t>(std::max(region.x, 0)), W);
    const uint32_t ry = std::min<uint32_t>(static_cast<uint32_t>(std::max(region.y, 0)), H);
    // rx is at most W, so this unsigned subtraction cannot wrap; a region wholly to the right of
    // the picture gets rw = 0 and yields no boxes.
    const uint32_t rw = std::min<uint32_t>(static_cast<uint32_t>(std::max(region.w, 0)), W - rx);
    const uint32_t rh = std::min<uint32_t>(static_cast<uint32_t>(std::max(region.h, 0)), H - ry);
    if (rw == 0 || rh == 0) return {};

    auto mark = [&](uint32_t x, uint32_t y) { return is_emoji_pixel(rgb_at(picture, rx + x, ry + y), background, text); };
    std::vector<uint8_t> taken(static_cast<size_t>(rw) * rh, 0);
    std::vector<uint32_t> stack;
    std::vector<GridRegion> blobs;
    for (uint32_t y = 0; y < rh; ++y) {
        for (uint32_t x = 0; x < rw; ++x) {
            const size_t k0 = static_cast<size_t>(y) * rw + x;
            if (taken[k0] || !mark(x, y)) continue;
            GridRegion blob{x, y, x, y, 0};
            taken[k0] = 1;
            stack.assign(1, static_cast<uint32_t>(k0));
            while (!stack.empty()) {
                const uint32_t k = stack.back();
                stack.pop_back();
                const uint32_t px = k % rw, py = k / rw;
                ++blob.cells;
                blob.min_col = std::min(blob.min_col, px);
                blob.max_col = std::max(blob.max_col, px);
                blob.min_row = std::min(blob.min_row, py);
                blob.max_row = std::max(blob.max_row, py);
                auto try_push = [&](uint32_t qx, uint32_t qy) {
                    const size_t q = static_cast<size_t>(qy) * rw + qx;
                    if (!taken[q] && mark(qx, qy)) {
                        // Marked when pushed, not when popped, so a pixel reached from two
                        // neighbours is stacked and counted once.
                        taken[q] = 1;
                        stack.push_back(static_cast<uint32_t>(q));
                    }
                };
                if (px > 0) try_push(px - 1, py);
                if (px + 1 < rw) try_push(px + 1, py);
                if (py > 0) try_push(px, py - 1);
                if (py + 1 < rh) try_push(px, py + 1);
            }
            blobs.push_back(blob);
        }
    }

    // Pieces of one picture stacked in the same columns (an eye above a mouth) join.
    const uint32_t margin = std::max<uint32_t>(2, size / 6);
    merge_near_regions(blobs, [margin](const GridRegion& a, const GridRegion& b) { return meet(a, b, margin); });

    const uint64_t S = size;
    struct Kept {
        PixelRect box;
        uint64_t band;
    };
    std::vector<Kept> kept;
    for (const GridRegion& b : blobs) {
        const uint64_t w = b.width(), h = b.height(), n = b.cells;
        // For size 24 the sides must be 12 to 54 pixels, an eighth of the box must be marked, and
        // at least 58 pixels in all. Size 0 lets no blob through.
        if (2 * w < S || 2 * h < S) continue;
        if (w > 9 * S / 4 || h > 9 * S / 4) continue;
        if (8 * n < w * h) continue;
        if (10 * n < S * S) continue;
        const uint32_t X = rx + b.min_col, Y = ry + b.min_row;
        if (!on_background(picture, X, Y, static_cast<uint32_t>(w), static_cast<uint32_t>(h), background)) continue;
        // The band is the centre row divided by size: with size 24, centres on rows 30 and 40 both
        // fall in band 1 and are then ordered by x.
        kept.push_back({{static_cast<int>(X), static_cast<int>(Y), static_cast<int>(w), static_cast<int>(h)},
                        (Y + h / 2) / std::max<uint64_t>(S, 1)});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
        return a.band != b.band ? a.band < b.band : a.box.x < b.box.x;
    });
    std::vector<PixelRect> out;
    out.reserve(kept.size());
    for (const Kept& k : kept) out.push_back(k.box);
    return out;
}

}  // namespace quorin
