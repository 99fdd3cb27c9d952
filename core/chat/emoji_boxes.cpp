#include "core/chat/emoji_boxes.h"

#include <algorithm>
#include <cmath>

namespace quorin {
namespace {

struct Blob {
    uint32_t min_x = 0, min_y = 0, max_x = 0, max_y = 0, pixels = 0;
    uint32_t w() const { return max_x - min_x + 1; }
    uint32_t h() const { return max_y - min_y + 1; }
};

bool meet(const Blob& a, const Blob& b, uint32_t m) {
    return b.min_x <= a.max_x + 1 && a.min_x <= b.max_x + 1 && b.min_y <= a.max_y + m && a.min_y <= b.max_y + m;
}

// Pieces of one picture stacked in the same columns (an eye above a mouth) join.
void merge_stacked(std::vector<Blob>& blobs, uint32_t margin) {
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t i = 0; i < blobs.size() && !changed; ++i) {
            for (size_t j = i + 1; j < blobs.size(); ++j) {
                if (!meet(blobs[i], blobs[j], margin)) continue;
                Blob& a = blobs[i];
                const Blob& b = blobs[j];
                a.min_x = std::min(a.min_x, b.min_x);
                a.min_y = std::min(a.min_y, b.min_y);
                a.max_x = std::max(a.max_x, b.max_x);
                a.max_y = std::max(a.max_y, b.max_y);
                a.pixels += b.pixels;
                blobs.erase(blobs.begin() + static_cast<ptrdiff_t>(j));
                changed = true;
                break;
            }
        }
    }
}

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
    const double s = std::clamp((d[0] * v[0] + d[1] * v[1] + d[2] * v[2]) / std::max(vv, 1.0), 0.0, 1.0);
    const double e[3] = {d[0] - s * v[0], d[1] - s * v[1], d[2] - s * v[2]};
    return std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]) > 40.0;
}

std::vector<PixelRect> find_emoji_boxes(RgbaView picture, PixelRect region, Rgb background, Rgb text, uint32_t size) {
    if (picture.empty()) return {};
    const uint32_t W = picture.width, H = picture.height;
    const uint32_t rx = std::min<uint32_t>(static_cast<uint32_t>(std::max(region.x, 0)), W);
    const uint32_t ry = std::min<uint32_t>(static_cast<uint32_t>(std::max(region.y, 0)), H);
    const uint32_t rw = std::min<uint32_t>(static_cast<uint32_t>(std::max(region.w, 0)), W - rx);
    const uint32_t rh = std::min<uint32_t>(static_cast<uint32_t>(std::max(region.h, 0)), H - ry);
    if (rw == 0 || rh == 0) return {};

    auto mark = [&](uint32_t x, uint32_t y) { return is_emoji_pixel(rgb_at(picture, rx + x, ry + y), background, text); };
    std::vector<uint8_t> taken(static_cast<size_t>(rw) * rh, 0);
    std::vector<uint32_t> stack;
    std::vector<Blob> blobs;
    for (uint32_t y = 0; y < rh; ++y) {
        for (uint32_t x = 0; x < rw; ++x) {
            const size_t k0 = static_cast<size_t>(y) * rw + x;
            if (taken[k0] || !mark(x, y)) continue;
            Blob blob{x, y, x, y, 0};
            taken[k0] = 1;
            stack.assign(1, static_cast<uint32_t>(k0));
            while (!stack.empty()) {
                const uint32_t k = stack.back();
                stack.pop_back();
                const uint32_t px = k % rw, py = k / rw;
                ++blob.pixels;
                blob.min_x = std::min(blob.min_x, px);
                blob.max_x = std::max(blob.max_x, px);
                blob.min_y = std::min(blob.min_y, py);
                blob.max_y = std::max(blob.max_y, py);
                auto try_push = [&](uint32_t qx, uint32_t qy) {
                    const size_t q = static_cast<size_t>(qy) * rw + qx;
                    if (!taken[q] && mark(qx, qy)) {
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

    merge_stacked(blobs, std::max<uint32_t>(2, size / 6));

    const uint64_t S = size;
    struct Kept {
        PixelRect box;
        uint64_t band;
    };
    std::vector<Kept> kept;
    for (const Blob& b : blobs) {
        const uint64_t w = b.w(), h = b.h(), n = b.pixels;
        if (2 * w < S || 2 * h < S) continue;
        if (w > 9 * S / 4 || h > 9 * S / 4) continue;
        if (8 * n < w * h) continue;
        if (10 * n < S * S) continue;
        const uint32_t X = rx + b.min_x, Y = ry + b.min_y;
        if (!on_background(picture, X, Y, static_cast<uint32_t>(w), static_cast<uint32_t>(h), background)) continue;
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
