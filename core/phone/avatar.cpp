/*
 * Finds a contact picture beside a line of text by looking for pixels that differ from two known
 * background colours. One search walks along a row until it meets a long enough run, then measures
 * the shape up, down and sideways from the run's middle. The other samples a window left of the
 * line's box and judges the extent and density of the differing pixels. Both give nothing unless
 * the proportions fit, and their results differ in form: the first gives a centre and diameter,
 * the second offsets of the far edges.
 */
#include "core/phone/avatar.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "core/base/diag.h"
#include "core/phone/picture_utils.h"

namespace quorin {
namespace {

// Tells whether a pixel belongs to the shape: it must lie more than 40 away from both colours.
// Positions outside the picture count as background, so a walk over the edge ends once its gap
// allowance is used up.
struct StandOut {
    RgbaView pic;
    Rgb a, b;
    bool operator()(int64_t x, int64_t y) const {
        if (!inside_picture(pic, x, y)) return false;
        const Rgb p = rgb_at(pic, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
        return channel_distance(p, a) > 40 && channel_distance(p, b) > 40;
    }
};

// Walks from `from` by `step` over at most `limit` positions while gaps stay
// within `tol`; the last standing-out position, or `from` itself when none.
// A walk that reaches a negative position stops there.
int64_t scan(const StandOut& out, int64_t from, int64_t fixed, bool vertical, int64_t step, int64_t limit, int64_t tol) {
    int64_t last = from, gap = 0;
    for (int64_t k = 0; k < std::max<int64_t>(limit, 1); ++k) {
        const int64_t o = from + k * step;
        if (o < 0) break;
        // The position that moves is y for a vertical walk and x for a horizontal one; `fixed` is
        // the other. A hit resets the gap, so with a tolerance of 5 a shape may have several holes
        // of five pixels, but a sixth missing pixel in a row ends the walk.
        if (vertical ? out(fixed, o) : out(o, fixed)) {
            last = o;
            gap = 0;
        } else if (++gap > tol) {
            break;
        }
    }
    return last;
}

bool light_grey(Rgb c) { return channel_min(c) >= 90 && channel_spread(c) < 46; }

}  // namespace

std::optional<DiskMeasure> measure_disk(RgbaView picture, int32_t start_x, int32_t row, Rgb colour_a, Rgb colour_b,
                                        int32_t expect, int32_t step, int32_t max_dist) {
    if (expect < 0 || picture.empty()) return std::nullopt;
    const int64_t E = expect, s = step < 0 ? -1 : 1, D = max_dist, W = picture.width;
    // The limits grow with the expected size. For 60 they are a gap of 5, a longest run of 90 and
    // a shortest run of 20. The last one is reduced by one because it is compared with the
    // distance between end positions: 21 pixels in a row span a distance of 20.
    const int64_t tol = std::max<int64_t>(3, E / 12);
    const int64_t run_max = 3 * E / 2;
    const int64_t min_run = std::max<int64_t>(35 * E / 100, 8) - 1;
    const StandOut out{picture, colour_a, colour_b};

    // Starts two pixels away from the given column in the walking direction, and `origin` keeps
    // that place so that max_dist is counted from it.
    int64_t x = static_cast<int64_t>(start_x) + 2 * s;
    const int64_t origin = x;
    if (D < 0 || x < 2) return std::nullopt;

    std::optional<int64_t> run_start, run_end;
    while (x < W - 1) {
        if (out(x, row)) {
            int64_t last = x, gap = 0;
            // Follows the run in the walking direction across small gaps. `last` stays on the last
            // pixel that stood out, so a trailing gap does not lengthen the run, and the length
            // cap keeps a wide coloured area from being followed to its end.
            for (int64_t k = 0;; ++k) {
                const int64_t o = x + k * s;
                if (o >= 0 && out(o, row)) {
                    last = o;
                    gap = 0;
                } else if (++gap > tol || o < 0) {
                    break;
                }
                if (k + 1 > run_max) break;
            }
            if (std::abs(last - x) >= min_run) {
                run_start = x;
                run_end = last;
                break;
            }
            // The run was too short, so the search goes on behind it and does not test its pixels
            // again as new starts.
            x = last;
        }
        x += s;
        if (x < 2 || std::abs(x - origin) > D) return std::nullopt;
    }
    if (!run_start) return std::nullopt;

    const int64_t x0 = std::min(*run_start, *run_end), x1 = std::max(*run_start, *run_end);
    // The row may cut the disk above or below its middle. The middle of that cut still lies on the
    // vertical axis of a round shape, so measuring up and down from there gives the height, and
    // the middle of that height gives the row for the true width.
    int64_t cx = (*run_start + *run_end) / 2;
    const int64_t top = scan(out, row, cx, true, -1, E, tol);
    const int64_t bottom = scan(out, row, cx, true, 1, E, tol);
    const int64_t cy = (top + bottom) / 2;
    const int64_t left = scan(out, cx, cy, false, -1, E, tol);
    const int64_t right = scan(out, cx, cy, false, 1, E, tol);
    const uint32_t w = static_cast<uint32_t>(right - left + 1), h = static_cast<uint32_t>(bottom - top + 1);

    if (diag_enabled(DiagSwitch::DiskDebug)) {
        diag_plain_line("[disk] from " + std::to_string(static_cast<uint32_t>(start_x)) + "," +
                        std::to_string(static_cast<uint32_t>(row)) + " expect " +
                        std::to_string(static_cast<uint32_t>(expect)) + ": x1 " + std::to_string(x1) + " x0 " +
                        std::to_string(x0) + " y " + std::to_string(top) + ".." + std::to_string(bottom) + " x " +
                        std::to_string(left) + ".." + std::to_string(right) + " -> " + std::to_string(w) + "x" +
                        std::to_string(h));
    }

    const uint64_t ue = static_cast<uint64_t>(E);
    // With an expected size of 60 the height must be 30 to 120. Neither the width at the centre
    // nor the first run may exceed five quarters of the height, so at a height of 48 both may
    // reach 60.
    if (w > 5 * h / 4 || 2ull * h < ue || h > 2 * ue || static_cast<uint64_t>(x1 - x0 + 1) > 5ull * h / 4)
        return std::nullopt;
    // The measured width gives the better centre, but only when it is at least four fifths of the
    // height. A narrower one suggests the walk broke off inside the picture, and the middle of the
    // first run is kept.
    if (5ull * w >= 4ull * h) cx = (left + right) / 2;
    return DiskMeasure{static_cast<int32_t>(cx), static_cast<int32_t>(cy), h};
}

std::optional<DiskBox> find_avatar_left_of_box(RgbaView picture, PixelRect line, Rgb colour, PixelRect bounds) {
    if (picture.empty() || line.x < 0 || line.y < 0 || line.h < 0) return std::nullopt;
    const int64_t W = picture.width, H = picture.height;
    const int64_t lx = line.x, ly = line.y, lh = line.h;
    // The window scales with the line height. For a height of 30, f is 33: the window ends 5
    // pixels left of the box, reaches 44 further left and extends 8 above and below the line.
    const int64_t f = std::max<int64_t>(20, 11 * lh / 10);
    if (lx < f / 6) return std::nullopt;
    const int64_t right = lx - f / 6;
    if (right < f + f / 3) return std::nullopt;
    const int64_t left = std::max<int64_t>(std::max(bounds.x, 0), right - f - f / 3);
    // `bounds` can cut the window on the left; more than half of f must remain.
    if (!(left + f / 2 < right)) return std::nullopt;
    const int64_t r0 = std::max<int64_t>(ly - f / 4, 0), r1 = std::min(ly + lh + f / 4, H - 1);

    // This sampling comes before the check for an empty row range, hence the clamp that keeps a
    // negative r1 from turning into a huge unsigned row.
    const Rgb bg = sample_box_rows(picture, bounds, static_cast<uint32_t>(r0), static_cast<uint32_t>(std::max<int64_t>(r1, 0)));
    const int64_t col_end = std::min(right, W);
    if (r1 <= r0 || col_end <= left) return std::nullopt;

    int64_t samples = 0, marks = 0, cmin = INT64_MAX, cmax = -1, rmin = INT64_MAX, rmax = -1;
    // Looks at each second column and row, so the extents found can fall a pixel short of the real
    // edge.
    for (int64_t r = r0; r < r1; r += 2)
        for (int64_t c = left; c < col_end; c += 2) {
            ++samples;
            const Rgb p = rgb_at(picture, static_cast<uint32_t>(c), static_cast<uint32_t>(r));
            if (channel_distance(p, colour) <= 45 || channel_distance(p, bg) <= 45) continue;
            ++marks;
            cmin = std::min(cmin, c);
            cmax = std::max(cmax, c);
            rmin = std::min(rmin, r);
            rmax = std::max(rmax, r);
        }
    // At least 18 percent of the samples must differ from both colours, which turns away thin
    // strokes and stray specks.
    if (marks == 0 || 100 * marks < 18 * samples) return std::nullopt;
    const int64_t sw = cmax - cmin, sh = rmax - rmin;
    // The shorter side must be at least six tenths of the longer one, and the height at least half
    // the line's. The next check also asks for 6 percent of the bounds' height, which is 48 on a
    // screen 800 high.
    if (10 * sw < 6 * sh || sh < lh / 2 || 10 * sh < 6 * sw) return std::nullopt;
    const int64_t size = std::min(sw, sh);
    if (100 * size < 6 * static_cast<int64_t>(std::max(bounds.h, 0))) return std::nullopt;

    // The picture stands alone on the screen, not against another coloured area.
    const int64_t cm = (rmin + rmax) / 2;
    const Rgb before = rgb_at(picture, static_cast<uint32_t>(std::min(std::max<int64_t>(cmin - 4, 0), W - 1)),
                              static_cast<uint32_t>(cm));
    const Rgb after = rgb_at(picture, static_cast<uint32_t>(std::min(cmax + 4, W - 1)), static_cast<uint32_t>(cm));
    if (!light_grey(before) || !light_grey(after)) return std::nullopt;
    // The offsets point to the right and lower edge, not to the upper left corner. With the box at
    // x 200 and the right-most sample at 180, dx is -20.
    return DiskBox{static_cast<int32_t>(cmax - lx), static_cast<int32_t>(rmax - ly), static_cast<uint32_t>(size)};
}

}  // namespace quorin
