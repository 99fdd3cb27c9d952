/*
 * Turns a read area's fractions of the game picture into one window rectangle in pixels.
 * overlay_rect converts them with to_px, chooses size and place by the placement text, and clamps
 * the result into the game rectangle. Sizes are clamped before positions, because the largest
 * allowed position is the game size minus the final window size.
 */
#include "core/overlay/placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorin {

namespace {

constexpr double kSide = 0.35;
constexpr double kBand = 0.4;
constexpr int32_t kMinSize = 50;
constexpr int32_t kMinCustom = 20;

// lo when v < lo, else hi when v > hi: callers make sure lo <= hi.
int32_t clamp_to(int64_t v, int64_t lo, int64_t hi) {
    if (v < lo) return static_cast<int32_t>(lo);
    if (v > hi) return static_cast<int32_t>(hi);
    return static_cast<int32_t>(v);
}

// Edges are summed in 64 bits: a saturated area position must not wrap before it is clamped.
int64_t wide(int32_t v) { return v; }

}  // namespace

int32_t to_px(double f, int32_t s) {
    const double v = std::trunc(f * static_cast<double>(s));
    // NaN and values beyond 32 bits are dealt with before the cast, which is undefined for them.
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

std::optional<PixelRect> overlay_rect(const Area& a, int32_t W, int32_t H) {
    const int32_t band_raw = to_px(kBand, H);
    // With H = 100, band_raw is 40 and band is 50.
    const int32_t band = std::max(band_raw, kMinSize);

    if (a.placement == "custom") {
        // Also keeps the clamps below in order, since their lower bound of 20 must not exceed W or
        // H.
        if (W < kMinCustom || H < kMinCustom) return std::nullopt;
        const int32_t ow = clamp_to(to_px(a.out_w, W), kMinCustom, W);
        const int32_t oh = clamp_to(to_px(a.out_h, H), kMinCustom, H);
        const int32_t ox = clamp_to(to_px(a.out_x, W), 0, W - ow);
        const int32_t oy = clamp_to(to_px(a.out_y, H), 0, H - oh);
        // The box grows to at least the band height. With H = 1000, oy = 300 and oh = 100, wh is
        // 400: the top is 300 for "top", 150 for "middle" and 0 otherwise.
        const int32_t wh = std::min(std::max(oh, band_raw), H);
        int64_t top;
        if (a.out_valign == "top") top = oy;
        else if (a.out_valign == "middle") top = wide(oy) + oh / 2 - wh / 2;
        else top = wide(oy) + oh - wh;
        return PixelRect{ox, clamp_to(top, 0, H - wh), ow, wh};
    }

    const int32_t ax = to_px(a.x, W), ay = to_px(a.y, H), aw = to_px(a.w, W), ah = to_px(a.h, H);

    if (a.placement == "under_text" || a.placement == "above_text") {
        if (W < kMinSize) return std::nullopt;
        const int32_t wh = static_cast<int32_t>(std::min<int64_t>(wide(ah) + band_raw, H));
        // A negative area height can use up the whole band, which leaves no row to show.
        if (wh < 1) return std::nullopt;
        const int32_t ww = clamp_to(aw, kMinSize, W);
        // Either way the window covers the text: one shares its top edge and grows down, the other
        // shares its bottom edge and grows up.
        const int64_t top = a.placement == "under_text" ? wide(ay) : wide(ay) + ah - wh;
        return PixelRect{clamp_to(ax, 0, W - ww), clamp_to(top, 0, H - wh), ww, wh};
    }

    if (W < kMinSize || H < kMinSize) return std::nullopt;
    const int32_t side = to_px(kSide, W);
    int64_t left, top, width;
    if (a.placement == "below") {
        left = ax, top = wide(ay) + ah, width = aw;
    } else if (a.placement == "right") {
        left = wide(ax) + aw, top = ay, width = side;
    } else if (a.placement == "left") {
        left = wide(ax) - side, top = ay, width = side;
    } else if (a.placement == "over") {
        left = ax, top = wide(ay) + ah - band_raw, width = aw;
    } else {  // "above" and every other text
        left = ax, top = wide(ay) - band_raw, width = aw;
    }
    const int32_t ww = clamp_to(width, kMinSize, W);
    // A strip that would cross the edge is moved, not narrowed: with W = 1000, left = 900 and ww =
    // 350 it starts at 650.
    return PixelRect{clamp_to(left, 0, W - ww), clamp_to(top, 0, H - band), ww, band};
}

}  // namespace quorin
