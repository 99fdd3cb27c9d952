/*
 * Refines a rough screen box in two independent ways. One samples the surroundings at every second
 * pixel, floods connected bright areas at rising thresholds and takes the extreme points of the
 * largest area as the four corners, provided they form a plausible upright shape. The other keeps
 * an upright rectangle and scans outwards from the centre along several rows and columns, using
 * the median of the edges found. The first gives no result when nothing fits; the second falls
 * back to the box it was given.
 */
#include "core/phone/screen_outline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/base/rgb.h"

namespace quorin {
namespace {

int clamped_brightness(RgbaView pic, int64_t x, int64_t y) {
    const int64_t cx = std::clamp<int64_t>(x, 0, static_cast<int64_t>(pic.width) - 1);
    const int64_t cy = std::clamp<int64_t>(y, 0, static_cast<int64_t>(pic.height) - 1);
    return brightness(rgb_at(pic, static_cast<uint32_t>(cx), static_cast<uint32_t>(cy)));
}

double distance(const ScreenPoint& a, const ScreenPoint& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Sums over one flooded area: its cell count, how many of those cells lie on the grid's border,
// and the extreme points with the values they are compared by.
struct Area {
    uint32_t count = 0, edge = 0;
    ScreenPoint tl, tr, br, bl;
    double min_sum = 0, max_sum = 0, max_diff = 0, min_diff = 0;
};

// One pixel per cell, its brightness read once for all threshold passes.
struct Grid {
    // Cells are 2 pixels apart, so cell (i, j) stands for picture pixel (x0 + 2i, y0 + 2j). Before
    // a flood or seed search, threshold must be set and visited must be sized and cleared; the
    // constructor fills only level.
    int64_t x0, y0, gw, gh;
    std::vector<uint8_t> level;
    int threshold = 0;
    std::vector<uint8_t> visited;
    std::vector<uint32_t> stack;  // cell indices; kept across floods so it grows once
    Grid(RgbaView pic, int64_t x0_, int64_t y0_, int64_t gw_, int64_t gh_) : x0(x0_), y0(y0_), gw(gw_), gh(gh_) {
        level.resize(static_cast<size_t>(gw * gh));
        for (int64_t j = 0; j < gh; ++j)
            for (int64_t i = 0; i < gw; ++i)
                level[static_cast<size_t>(j * gw + i)] = static_cast<uint8_t>(clamped_brightness(pic, x0 + 2 * i, y0 + 2 * j));
    }
    bool bright(int64_t i, int64_t j) const { return level[static_cast<size_t>(j * gw + i)] >= threshold; }
    bool inside(int64_t i, int64_t j) const { return i >= 0 && j >= 0 && i < gw && j < gh; }
    uint8_t& seen(int64_t i, int64_t j) { return visited[static_cast<size_t>(j * gw + i)]; }
};

// Expects a seed that is bright and not yet visited. Cells are marked when pushed, so none is
// counted twice, and the marks stay for later floods of the same pass.
Area flood(Grid& g, int64_t si, int64_t sj) {
    Area a;
    bool first = true;
    g.stack.assign(1, static_cast<uint32_t>(sj * g.gw + si));
    g.seen(si, sj) = 1;
    while (!g.stack.empty()) {
        const int64_t k = g.stack.back();
        g.stack.pop_back();
        const int64_t i = k % g.gw, j = k / g.gw;
        const double X = static_cast<double>(g.x0 + 2 * i), Y = static_cast<double>(g.y0 + 2 * j);
        const ScreenPoint p{X, Y};
        // Corners are the extremes of X + Y and X - Y, which also works for a slightly tilted
        // screen. For a rectangle from (10, 20) to (110, 220) the sums 30 and 330 give top-left
        // and bottom-right, the differences 90 and -210 top-right and bottom-left.
        if (first || X + Y < a.min_sum) { a.min_sum = X + Y; a.tl = p; }
        if (first || X + Y > a.max_sum) { a.max_sum = X + Y; a.br = p; }
        if (first || X - Y > a.max_diff) { a.max_diff = X - Y; a.tr = p; }
        if (first || X - Y < a.min_diff) { a.min_diff = X - Y; a.bl = p; }
        first = false;
        ++a.count;
        if (i == 0 || j == 0 || i == g.gw - 1 || j == g.gh - 1) ++a.edge;
        const std::array<std::pair<int64_t, int64_t>, 4> next = {{{i - 1, j}, {i + 1, j}, {i, j - 1}, {i, j + 1}}};
        for (const auto& [ni, nj] : next) {
            if (!g.inside(ni, nj) || g.seen(ni, nj) || !g.bright(ni, nj)) continue;
            g.seen(ni, nj) = 1;
            g.stack.push_back(static_cast<uint32_t>(nj * g.gw + ni));
        }
    }
    return a;
}

// The nearest unvisited bright cell around (cx, sr), ring by ring, each ring in
// row-major order (cells inside it were already tried).
std::optional<std::pair<int64_t, int64_t>> find_seed(Grid& g, int64_t cx, int64_t sr) {
    for (int64_t r = 0; r < g.gw / 4; ++r) {
        for (int64_t dy = -r; dy <= r; ++dy) {
            const bool full = dy == -r || dy == r;
            // The ring's top and bottom rows are walked cell by cell; the rows between jump by 2r
            // and so touch only the two side cells. A radius of 0 needs step 1, as a step of 0
            // would not end.
            for (int64_t dx = -r; dx <= r; dx += full || r == 0 ? 1 : 2 * r) {
                const int64_t i = cx + dx, j = sr + dy;
                if (g.inside(i, j) && !g.seen(i, j) && g.bright(i, j)) return std::pair{i, j};
            }
        }
    }
    return std::nullopt;
}

bool plausible(const Area& a, const Grid& g, double w, double h) {
    // An area running along much of the grid's border is probably the surroundings, not the
    // screen. The limit is about an eighth of the whole border.
    if (a.edge > static_cast<uint64_t>((g.gw + g.gh) / 4)) return false;
    const double top = distance(a.tl, a.tr), left = distance(a.tl, a.bl);
    const double right = distance(a.tr, a.br), bottom = distance(a.bl, a.br);
    // Each cell represents 2 x 2 pixels, hence the factor 4 before comparing with the box area in
    // pixels.
    const double A = w * h, cells = 4.0 * a.count;
    if (top < w / 2) return false;
    if (cells > 1.2 * A || cells < 0.5 * A) return false;
    if (left < h / 2 || top > left) return false;
    // Opposite sides may differ moderately, which leaves room for perspective. A top of 100 over a
    // bottom of 80 gives exactly 0.25 and passes; a bottom of 79 fails.
    return std::abs(top / bottom - 1) <= 0.25 && std::abs(left / right - 1) <= 0.25;
}

// From `start` one pixel at a time towards `limit` (both tested) in direction
// `step`, until the sixth dark pixel in a row; the last bright position.
int64_t edge_scan(int64_t start, int64_t limit, int64_t step, int threshold, const auto& brightness_at) {
    // Up to five dark pixels in a row are crossed, so thin strokes of text do not end the scan. If
    // no bright pixel is met, the start itself is returned.
    int64_t edge = start, misses = 0;
    if ((limit - start) * step < 0) return start;
    for (int64_t p = start;; p += step) {
        if (brightness_at(p) >= threshold) {
            edge = p;
            misses = 0;
        } else if (++misses > 5) {
            break;
        }
        if (p == limit) break;
    }
    return edge;
}

}  // namespace

std::optional<ScreenQuad> find_screen_quad(RgbaView picture, PixelRect box) {
    if (picture.empty()) return std::nullopt;
    const int64_t x = box.x, y = box.y, w = std::max(box.w, 0), h = std::max(box.h, 0);
    const int64_t x0 = std::max<int64_t>(x - w / 10, 0), y0 = std::max<int64_t>(y - h / 16, 0);
    const int64_t xe = std::min<int64_t>(x + w + w / 10, static_cast<int64_t>(picture.width) - 1);
    const int64_t ye = std::min<int64_t>(y + h + h / 16, static_cast<int64_t>(picture.height) - 1);
    if (xe < x0 || ye < y0) return std::nullopt;
    std::vector<int> samples;
    for (int64_t k = 1; k <= 11; ++k)
        for (int64_t l = 1; l <= 7; ++l) samples.push_back(clamped_brightness(picture, x + l * w / 8, y + k * h / 12));
    // Index 57 of the 77 samples is about the upper quartile, a measure of the lit screen that
    // dark text hardly lowers. Below 60 the area counts as too dark to outline.
    std::nth_element(samples.begin(), samples.begin() + 57, samples.end());
    const int p = samples[57];
    if (p < 60) return std::nullopt;

    Grid g(picture, x0, y0, (xe - x0) / 2 + 1, (ye - y0) / 2 + 1);
    g.stack.reserve(g.level.size());

    // For p = 200 the thresholds are 110, 140, 160 and 180. A higher one can separate the screen
    // from bright surroundings that merged with it at a lower one; the first plausible result ends
    // the search.
    for (const int f : {11, 14, 16, 18}) {
        g.threshold = p * f / 20;
        g.visited.assign(static_cast<size_t>(g.gw * g.gh), 0);
        std::optional<Area> best;
        const int64_t cx = g.gw / 2;
        // Seeds start in the centre column near mid-height and then spread: for 120 grid rows they
        // are 50, 30, 70, 90, 10 and 110. Several are needed because text or pictures may split
        // the screen. Areas flooded earlier in the pass are skipped by find_seed.
        for (const int64_t s : {2, 1, 3, 4, 0, 5}) {
            if (g.gw < 4) continue;
            const int64_t sr = (2 * s + 1) * g.gh / 12;
            const auto seed = find_seed(g, cx, sr);
            if (!seed) continue;
            Area a = flood(g, seed->first, seed->second);
            if (!best || a.count > best->count) best = a;
        }
        if (best && plausible(*best, g, static_cast<double>(w), static_cast<double>(h)))
            return ScreenQuad{best->tl, best->tr, best->br, best->bl};
    }
    return std::nullopt;
}

PixelRect tighten_screen_box(RgbaView picture, PixelRect box) {
    if (picture.empty()) return box;
    const int64_t x = box.x, y = box.y, w = std::max(box.w, 0), h = std::max(box.h, 0);
    const int64_t W = picture.width, H = picture.height;
    const int64_t cx = x + w / 2, cy = y + h / 2;

    std::vector<int> row;
    for (int64_t c = x + w / 4; c < x + 3 * w / 4; ++c) row.push_back(clamped_brightness(picture, c, cy));
    // Used only when the box is too narrow to give any samples. Otherwise the threshold is half
    // the median brightness of the middle half of the centre row.
    int T = 100;
    if (!row.empty()) {
        std::nth_element(row.begin(), row.begin() + static_cast<ptrdiff_t>(row.size() / 2), row.end());
        T = row[row.size() / 2] / 2;
    }

    std::vector<int64_t> lefts, rights, tops, bottoms;
    for (int64_t k = 1; k <= 7; ++k) {
        const int64_t r = y + k * h / 8;
        auto along = [&](int64_t c) { return clamped_brightness(picture, c, r); };
        lefts.push_back(edge_scan(cx, std::max<int64_t>(x - w / 10, 0), -1, T, along));
        rights.push_back(edge_scan(cx, std::min(x + w + w / 10, W - 1), 1, T, along));
    }
    for (int64_t k = 1; k <= 5; ++k) {
        const int64_t c = x + k * w / 6;
        auto down_column = [&](int64_t r) { return clamped_brightness(picture, c, r); };
        // The allowed margin above and below is also a tenth of the width, not of the height.
        tops.push_back(edge_scan(cy, std::max<int64_t>(y - w / 10, 0), -1, T, down_column));
        bottoms.push_back(edge_scan(cy, std::min(y + h + w / 10, H - 1), 1, T, down_column));
    }
    auto median = [](std::vector<int64_t>& v) {
        std::sort(v.begin(), v.end());
        // With seven rows and five columns, up to three misled row scans or two misled column
        // scans cannot push an edge beyond the range of the others.
        return v[v.size() / 2];
    };
    const int64_t left = median(lefts), right = median(rights), top = median(tops), bottom = median(bottoms);
    // A result under half the old width or height means the scans stopped at dark content, so the
    // given box is kept.
    if (right - left < w / 2 || bottom - top < h / 2) return box;
    return PixelRect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left + 1),
                     static_cast<int>(bottom - top + 1)};
}

}  // namespace quorin
