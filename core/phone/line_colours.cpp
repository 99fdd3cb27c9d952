/*
 * Judges how a text line looks from the pixels in and around its box. The background is measured
 * first, as the median of a ring around the text, because the text colour, the outline and the
 * label test are all judged by their distance from it. Rays walked outward from the four sides
 * look for a blue outline, which counts if at least three of them find one. A separate vertical
 * probe measures how far a bubble reaches beyond its text, which list handling uses to compare
 * entries.
 */
#include "core/phone/line_colours.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/phone/picture_utils.h"

namespace quorin {
namespace {

// The text box is left out so that the letters don't pull the median, and ring parts outside the
// picture are dropped.
Rgb ring_background(RgbaView pic, int64_t x, int64_t y, int64_t w, int64_t h, int64_t m) {
    const int64_t W = pic.width, H = pic.height;
    std::vector<Rgb> ring;
    const int64_t r0 = std::max<int64_t>(y - m, 0), r1 = std::min(y + h + m, H - 1);
    const int64_t c0 = std::max<int64_t>(x - m, 0), c1 = std::min(x + w + m, W - 1);
    for (int64_t r = r0; r <= r1; ++r)
        for (int64_t c = c0; c <= c1; ++c)
            if (c < x || c >= x + w || r < y || r >= y + h)
                ring.push_back(rgb_at(pic, static_cast<uint32_t>(c), static_cast<uint32_t>(r)));
    return median_rgb(ring);
}

Rgb text_colour(RgbaView pic, int64_t x, int64_t y, int64_t w, int64_t h, Rgb bg) {
    const int64_t W = pic.width, H = pic.height;
    struct Far {
        Rgb c;
        int d;
    };
    std::vector<Far> ink;
    for (int64_t r = std::max<int64_t>(y, 0); r < std::min(y + h, H); ++r)
        for (int64_t c = std::max<int64_t>(x, 0); c < std::min(x + w, W); c += 2) {
            const Rgb p = rgb_at(pic, static_cast<uint32_t>(c), static_cast<uint32_t>(r));
            const int d = channel_distance(p, bg);
            if (d >= 71) ink.push_back({p, d});
        }
    // With no pixel far enough from the background, a contrasting colour is assumed: white when
    // the channels average below 127, dark grey otherwise.
    if (ink.empty()) return bg.r + bg.g + bg.b < 381 ? Rgb{255, 255, 255} : Rgb{40, 42, 50};
    // Blended pixels at the letters' rims lie between text and background colour, so just the
    // farthest third counts: 10 of 30 pixels, and at least one. On a dark background these are the
    // lightest pixels.
    std::stable_sort(ink.begin(), ink.end(), [](const Far& a, const Far& b) { return a.d > b.d; });
    std::vector<Rgb> darkest;
    for (size_t i = 0; i < std::max<size_t>(1, ink.size() / 3); ++i) darkest.push_back(ink[i].c);
    return median_rgb(darkest);
}

struct Ray {
    int64_t x, y, dx, dy;
};

// Looks for the first pixel that leaves the background, then judges the six pixels from there on.
// With m = 4 the search covers steps 0 to 21.
std::optional<Rgb> ray_colour(RgbaView pic, const Ray& ray, int64_t m, Rgb bg) {
    std::optional<int64_t> hit;
    for (int64_t s = 0; s <= 4 * m + 5; ++s) {
        const int64_t px = ray.x + s * ray.dx, py = ray.y + s * ray.dy;
        if (px < 0 || py < 0) break;  // walking away from the picture: nothing further is in it
        if (!inside_picture(pic, px, py)) continue;
        if (channel_distance(rgb_at(pic, static_cast<uint32_t>(px), static_cast<uint32_t>(py)), bg) > 40) {
            hit = s;
            break;
        }
    }
    if (!hit) return std::nullopt;
    std::vector<Rgb> run;
    for (int64_t i = *hit; i <= *hit + 5; ++i) {
        const int64_t px = ray.x + i * ray.dx, py = ray.y + i * ray.dy;
        if (inside_picture(pic, px, py)) run.push_back(rgb_at(pic, static_cast<uint32_t>(px), static_cast<uint32_t>(py)));
    }
    if (is_blue(bg)) {
        // A blue bubble's outline: a light rim, then the outline's blue.
        auto light = std::find_if(run.begin(), run.end(), [](Rgb c) { return channel_min(c) >= 141 && !is_blue(c); });
        // Starting at the light pixel enforces the order, rim first and blue after it. Without a
        // light pixel this search is empty and the ray finds nothing.
        auto edge = std::find_if(light, run.end(), [&](Rgb c) { return is_blue(c) && channel_distance(c, bg) > 30; });
        if (light == run.end() || edge == run.end()) return std::nullopt;
        return *edge;
    }
    // On other backgrounds the blue must come within three pixels of the hit, which allows for one
    // or two blended pixels before it.
    for (size_t i = 0; i < run.size() && i < 3; ++i)
        if (is_blue(run[i])) return run[i];
    return std::nullopt;
}

}  // namespace

// The second condition keeps out cyan: {0, 200, 210} has enough blue over red, but 220 is not
// below 210.
bool is_blue(Rgb c) { return c.b - c.r >= 46 && c.g + 20 < c.b; }

std::optional<Rgb> pixel_at_scaled(RgbaView picture, int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t i) {
    // Widened before multiplying, because the product of two 32-bit values may not fit in 32 bits.
    const int64_t px = static_cast<int64_t>(x) + static_cast<int64_t>(i) * dx;
    const int64_t py = static_cast<int64_t>(y) + static_cast<int64_t>(i) * dy;
    if (!inside_picture(picture, px, py)) return std::nullopt;
    return rgb_at(picture, static_cast<uint32_t>(px), static_cast<uint32_t>(py));
}

LineStyle measure_line_style(RgbaView picture, PixelRect line, PixelRect region) {
    LineStyle st;
    if (picture.empty()) return st;
    const int64_t x = std::max(line.x, 0), y = std::max(line.y, 0), w = std::max(line.w, 0), h = std::max(line.h, 0);
    const int64_t rx = region.x, rw = std::max(region.w, 0);
    const int64_t m = h / 3 < 5 ? 4 : std::min<int64_t>(h / 3, 10);

    st.bg = ring_background(picture, x, y, w, h, m);
    st.fg = text_colour(picture, x, y, w, h, st.bg);

    const std::array<Ray, 4> rays = {{{x - 1, y + h / 2, -1, 0}, {x + w, y + h / 2, 1, 0},
                                      {x + w / 2, y - 1, 0, -1}, {x + w / 2, y + h, 0, 1}}};
    std::vector<Rgb> edges;
    for (const Ray& r : rays)
        if (auto c = ray_colour(picture, r, m, st.bg)) edges.push_back(*c);
    // One side may fail, for instance where the bubble is cut off, but a blue object beside one or
    // two sides is not enough to make an outline.
    if (edges.size() >= 3) st.edge = median_rgb(edges);

    const int64_t margin = 15 * rw / 100;
    const int64_t off_centre = (x + w / 2) - (rx + rw / 2);
    // In a region 400 wide, a centred line keeps more than 60 pixels free on both sides, is under
    // 180 wide and has its middle less than 16 from the region's.
    const bool centred = x > rx + margin && x + w + margin < rx + rw && 100 * w < 45 * rw &&
                         100 * std::abs(off_centre) < 4 * rw;
    // A centred line with an outline is a bubble. Without one it is a label if its background
    // nearly equals the screen colour sampled over the same rows.
    if (centred && !st.edge) {
        const Rgb screen = sample_box_rows(picture, region, static_cast<uint32_t>(y), static_cast<uint32_t>(y + h));
        st.label = channel_distance(screen, st.bg) < 8;
    }

    // Strong blue is enough by itself. Otherwise position decides: in a region 400 wide starting
    // at 0, the line's middle must lie beyond 232 and its left edge beyond 80.
    st.end = st.bg.b - st.bg.r > 100 || is_mostly_blue(picture, line) ||
             (x + w / 2 > rx + 58 * rw / 100 && x > rx + rw / 5);
    st.boxed = false;
    return st;
}

bool is_mostly_blue(RgbaView picture, PixelRect box) {
    if (picture.empty()) return false;
    const int64_t x = std::max(box.x, 0), y = std::max(box.y, 0);
    const int64_t xe = std::min<int64_t>(x + std::max(box.w, 0), picture.width);
    const int64_t ye = std::min<int64_t>(y + std::max(box.h, 0), picture.height);
    int64_t samples = 0, blue = 0;
    for (int64_t r = y; r < ye; r += 2)
        for (int64_t c = x; c < xe; c += 2) {
            const Rgb p = rgb_at(picture, static_cast<uint32_t>(c), static_cast<uint32_t>(r));
            ++samples;
            blue += p.b > 140 && p.b - p.r > 100;
        }
    // A box that doesn't meet the picture has no samples and counts as not blue.
    return samples > 0 && 10 * blue >= 3 * samples;
}

std::optional<EdgeProbe> probe_line_edges(RgbaView picture, PixelRect line, Rgb colour, PixelRect limits) {
    if (picture.empty()) return std::nullopt;
    const int64_t x = line.x, y = line.y, w = std::max(line.w, 0), h = std::max(line.h, 0);
    const int64_t L = std::max<int64_t>(12, 3 * h / 4);
    const int64_t lo = std::max<int64_t>(limits.y, 0);
    const int64_t hi = std::min<int64_t>(static_cast<int64_t>(limits.y) + std::max(limits.h, 0), picture.height);
    std::vector<Rgb> found;
    uint32_t distance = 0;
    for (const int64_t cx : {x + w / 4, x + w / 2}) {
        if (cx >= static_cast<int64_t>(picture.width) || cx < 0) return std::nullopt;
        for (const auto& [start, step] : {std::pair<int64_t, int64_t>{y - 1, -1}, {y + h, 1}}) {
            bool hit = false;
            for (int64_t i = 0; i < L && !hit; ++i) {
                const int64_t row = start + i * step;
                if (row < 0) break;
                // Rows outside the limits are skipped but still use up steps, so the distance
                // stays counted from the line itself.
                if (row < lo || row >= hi) continue;
                const Rgb p = rgb_at(picture, static_cast<uint32_t>(cx), static_cast<uint32_t>(row));
                if (channel_distance(p, colour) > 50) {
                    found.push_back(p);
                    distance += static_cast<uint32_t>(i);
                    hit = true;
                }
            }
            // One failed probe rejects the line. A sum over fewer probes would come out too small,
            // and mark_highlighted_entry picks the smallest.
            if (!hit) return std::nullopt;
        }
    }
    return EdgeProbe{median_rgb(found), distance};
}

}  // namespace quorin
