/*
 * Finds the panel behind a line of text by taking median brightness along columns and rows and
 * looking for a lasting jump. The left side is settled first: it must exist, and its margin sets
 * the fallback distances for the other three. The two sides are then refined before top and bottom
 * are scanned, because the row medians run across the width between them. The edge scan works on a
 * list of positions and a brightness function, so one routine serves all four directions.
 */
#include "core/ocr/text_box.h"

#include <algorithm>
#include <cstdlib>

namespace quorin {
namespace {

uint8_t value_of(const uint8_t* p) { return std::max({p[0], p[1], p[2]}); }

// Positions from `from` stepping by `step` (+1 or −1), `count` of them.
std::vector<uint32_t> walk(int64_t from, int64_t step, int64_t count) {
    std::vector<uint32_t> out;
    // A count of zero or less gives an empty list, which scan_for_edge answers with no edge; this
    // happens when the text touches the picture's border.
    for (int64_t i = 0; i < count; ++i) out.push_back(static_cast<uint32_t>(from + i * step));
    return out;
}

// Widened to signed 64 bits first, since an unsigned difference would wrap when b is larger.
int64_t distance(uint32_t a, uint32_t b) { return std::llabs(int64_t{a} - int64_t{b}); }

}  // namespace

uint32_t median_of_values(std::span<uint8_t> values) {
    if (values.empty()) return 0;
    const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    // Puts just the middle value in place, without a full sort: 9, 1, 5, 7 gives index 2 of 1, 5,
    // 7, 9, which is 7.
    std::nth_element(values.begin(), mid, values.end());
    return *mid;
}

uint32_t column_median(RgbaView pic, uint32_t c, uint32_t top, uint32_t bottom) {
    if (pic.empty() || c >= pic.width) return 0;
    bottom = std::min(bottom, pic.height);
    std::vector<uint8_t> v;
    for (uint32_t r = top; r < bottom; ++r) v.push_back(value_of(pic.pixel(c, r)));
    return median_of_values(v);
}

uint32_t row_median(RgbaView pic, uint32_t r, uint32_t left, uint32_t right) {
    if (pic.empty() || r >= pic.height) return 0;
    right = std::min(right, pic.width);
    std::vector<uint8_t> v;
    // The 64-bit counter cannot wrap when stepping by 2 near the end of the 32-bit range.
    for (uint64_t c = left; c < right; c += 2) v.push_back(value_of(pic.pixel(static_cast<uint32_t>(c), r)));
    return median_of_values(v);
}

std::optional<uint32_t> scan_for_edge(std::span<const uint32_t> p, const std::function<uint32_t(uint32_t)>& f) {
    const size_t n = p.size();
    if (n < 8) return std::nullopt;
    std::vector<uint32_t> v(n);
    for (size_t k = 1; k < n; ++k) v[k] = f(p[k]);
    // The brightness function must return 0 … 255, because these samples are narrowed to bytes.
    uint8_t first[3] = {static_cast<uint8_t>(v[1]), static_cast<uint8_t>(v[2]), static_cast<uint8_t>(v[3])};
    const uint32_t base = median_of_values(first);
    int run = 0;
    for (size_t k = 1; k < n; ++k) {
        // Values 40, 42, 41, 41, 90, 92, 95 at positions 1 … 7 give base 41; the run reaches 3 at
        // position 7 and position 5 is returned. One value near the base resets the run, so thin
        // lines are passed over.
        run = distance(v[k], base) >= 14 ? run + 1 : 0;
        if (run == 3) return p[k - 2];
    }
    return std::nullopt;
}

std::optional<PixelRect> find_text_box_around(RgbaView pic, PixelRect text, uint32_t line_height) {
    const int64_t W = pic.empty() ? 0 : pic.width, H = pic.empty() ? 0 : pic.height;
    if (W == 0 || H == 0 || text.w <= 0 || text.h <= 0) return std::nullopt;
    // A rectangle that starts outside the picture leaves the column brightness without samples.
    if (text.x < 0 || text.y < 0 || text.x >= W || text.y >= H) return std::nullopt;
    // At least 4, so that a scan of 3 L positions can reach the 8 that scan_for_edge needs.
    const int64_t L = std::max<int64_t>(line_height, 4);
    const int64_t x = text.x, top = text.y;
    const int64_t bottom = std::min<int64_t>(top + text.h, H), tr = std::min<int64_t>(x + text.w, W);
    const auto C = [&](uint32_t c) {
        return column_median(pic, c, static_cast<uint32_t>(top), static_cast<uint32_t>(bottom));
    };
    const auto Cs = [&](int64_t c) { return C(static_cast<uint32_t>(c)); };

    // Left edge: it must exist, at a margin of 0.3 … 2.5 line heights.
    const auto left_edge = scan_for_edge(walk(x - 1, -1, x - std::max<int64_t>(x - 3 * L, 0)), C);
    if (!left_edge) return std::nullopt;
    const int64_t bL = *left_edge;
    // bL is the first column outside the panel, so x = 100 and bL = 89 give a gap of 10; with L =
    // 20 the accepted range is 6 … 50.
    const int64_t gap = std::max<int64_t>(x - (bL + 1), 0);
    if (static_cast<double>(gap) < 0.3 * static_cast<double>(L) ||
        static_cast<double>(gap) > 2.5 * static_cast<double>(L))
        return std::nullopt;

    // Right edge, or a margin equal to the left one.
    const auto right_edge = scan_for_edge(walk(tr, 1, std::min(tr + 3 * L, W) - tr), C);
    int64_t r_raw = std::min(tr + gap, W);
    // An edge too far off probably belongs to the scene: with gap 10 it counts up to 24 columns
    // away. r_raw is exclusive, the first column outside.
    if (right_edge && std::max<int64_t>(int64_t{*right_edge} - tr, 0) <= 2 * gap + 4) r_raw = *right_edge;

    // Each side moves to the first column that looks more like the inside than the outside.
    int64_t left = bL + 1;
    {
        const int64_t outside = Cs(std::max<int64_t>(bL - 3, 0)), inside = Cs(std::min(bL + 5, W - 1));
        // For bL = 89 this samples 86 as outside and 94 as inside, then tests 87 … 93. With
        // outside 120 and inside 40, the first column below 80 wins; if none does, bL + 1 stays.
        for (int64_t c = std::max<int64_t>(bL - 2, 0); c <= std::min(bL + 4, W - 1); ++c) {
            const int64_t v = Cs(c);
            if (std::llabs(v - inside) < std::llabs(v - outside)) {
                left = c;
                break;
            }
        }
    }
    int64_t right = r_raw;
    {
        const int64_t outside = Cs(std::min(r_raw + 3, W - 1)), inside = Cs(std::max<int64_t>(r_raw - 5, 0));
        // The mirror image, walking inward from the right; c is the last column inside, so the
        // exclusive side is c + 1.
        for (int64_t c = std::min(r_raw + 3, W) - 1; c >= std::max<int64_t>(r_raw - 4, 0); --c) {
            const int64_t v = Cs(c);
            if (std::llabs(v - inside) < std::llabs(v - outside)) {
                right = c + 1;
                break;
            }
        }
    }
    // Without columns between the sides the row brightness has no samples.
    if (left >= right) return std::nullopt;

    const auto R = [&](uint32_t r) { return row_median(pic, r, static_cast<uint32_t>(left), static_cast<uint32_t>(right)); };
    // Used above or below when no edge is accepted there: three fifths of the side gap, so 10
    // gives 6 rows.
    const int64_t margin = 3 * gap / 5;
    const auto bottom_edge = scan_for_edge(walk(bottom, 1, std::min(bottom + 3 * L, H) - bottom), R);
    int64_t box_bottom = std::min(bottom + margin, H);
    if (bottom_edge && std::max<int64_t>(int64_t{*bottom_edge} - bottom, 0) <= 2 * gap + 4) box_bottom = *bottom_edge;
    const auto top_edge = scan_for_edge(walk(top - 1, -1, top - std::max<int64_t>(top - 3 * L, 0)), R);
    // The edge row itself lies outside the panel, hence + 1.
    const int64_t box_top = top_edge ? int64_t{*top_edge} + 1 : std::max<int64_t>(top - margin, 0);

    if (box_top >= box_bottom) return std::nullopt;
    return PixelRect{static_cast<int>(left), static_cast<int>(box_top), static_cast<int>(right - left),
                     static_cast<int>(box_bottom - box_top)};
}

}  // namespace quorin
