/*
 * Cuts a symbol out of a box by testing pixels against the box's surround and then writing one
 * opaque run per row. Both entry points learn the surround from the border pixels, build a
 * per-pixel test from it and hand that test to a shared routine that copies the colours, sets
 * alpha and encodes the PNG. The brightness route pads and clips its box first, and passes the
 * clipped box to the colour route when its cap is 0. No state is kept between calls.
 */
#include "core/ocr/box_symbol.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace quorin {
namespace {

constexpr uint8_t kSymbolAlpha = 255, kBesideAlpha = 110;
constexpr int kForegroundDiff = 36;  // more than this in one channel is foreground
constexpr uint32_t kStandOut = 40;   // the brightest pixel over the edge median

inline uint8_t brightness(const uint8_t* p) { return std::max({p[0], p[1], p[2]}); }

struct Box {
    uint32_t x0, y0, x1, y1;  // x1, y1 exclusive
};

// The edge samples of a box: both end rows across, then both end columns down.
template <class F>
void for_each_edge_sample(RgbaView pic, const Box& b, F&& f) {
    // Needs a non-empty box, since y1 - 1 and x1 - 1 are read. Corners are visited by both loops,
    // so a w by h box gives 2w + 2h samples.
    for (uint32_t x = b.x0; x < b.x1; ++x) {
        f(pic.pixel(x, b.y0));
        f(pic.pixel(x, b.y1 - 1));
    }
    for (uint32_t y = b.y0; y < b.y1; ++y) {
        f(pic.pixel(b.x0, y));
        f(pic.pixel(b.x1 - 1, y));
    }
}

template <class T>
T upper_median(std::vector<T>& v) {
    // Reorders v and needs at least one element. An even count takes the upper middle value: 10,
    // 20, 30, 40 gives 30.
    auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

// Colours copied; each row opaque from its first to its last symbol pixel, the pixel
// just beside that span half-visible, the rest transparent.
template <class Test>
std::optional<std::string> row_spans_data_url(RgbaView pic, const Box& b, Test&& is_symbol) {
    const uint32_t w = b.x1 - b.x0, h = b.y1 - b.y0;
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    for (uint32_t j = 0; j < h; ++j) {
        const uint8_t* src = pic.pixel(b.x0, b.y0 + j);
        uint8_t* dst = &out[static_cast<size_t>(j) * w * 4];
        std::memcpy(dst, src, static_cast<size_t>(w) * 4);
        int64_t first = -1, last = -1;
        // The two scans find the outermost hits, so holes inside the symbol stay opaque: hits at 3
        // and 7 make 3 to 7 opaque and 2 and 8 half-visible.
        for (uint32_t i = 0; i < w; ++i)
            if (is_symbol(src + i * 4)) {
                first = i;
                break;
            }
        if (first >= 0)
            for (int64_t i = w - 1; i >= first; --i)
                if (is_symbol(src + i * 4)) {
                    last = i;
                    break;
                }
        for (uint32_t i = 0; i < w; ++i) {
            uint8_t a = 0;
            // A row without hits has last at -1, so without this check i == last + 1 would hold at
            // i = 0 and leave a half-visible speck.
            if (first >= 0) {
                if (i >= first && i <= last) a = kSymbolAlpha;
                else if (i + 1 == first || i == last + 1) a = kBesideAlpha;
            }
            dst[i * 4 + 3] = a;
        }
    }
    auto png = encode_png(RgbaImage::from_bytes(static_cast<int>(w), static_cast<int>(h), std::move(out)));
    if (!png) return std::nullopt;
    return png_data_url(*png);
}

}  // namespace

std::optional<std::string> isolate_box_foreground(RgbaView pic, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    // Callers keep the box inside; checked here before any pixel is read.
    if (pic.empty() || x1 > pic.width || y1 > pic.height) return std::nullopt;
    const Box b{x0, y0, x1, y1};
    std::array<std::vector<int>, 3> ch;
    for_each_edge_sample(pic, b, [&](const uint8_t* p) {
        for (int k = 0; k < 3; ++k) ch[k].push_back(p[k]);
    });
    const int bg[3] = {upper_median(ch[0]), upper_median(ch[1]), upper_median(ch[2])};
    auto foreground = [&](const uint8_t* p) {
        return std::max({std::abs(p[0] - bg[0]), std::abs(p[1] - bg[1]), std::abs(p[2] - bg[2])}) > kForegroundDiff;
    };
    bool any = false;
    for (uint32_t y = y0; y < y1 && !any; ++y)
        for (uint32_t x = x0; x < x1 && !any; ++x) any = foreground(pic.pixel(x, y));
    // An always-true test keeps the whole box; the foreground test would give a fully transparent
    // picture here.
    if (!any) return row_spans_data_url(pic, b, [](const uint8_t*) { return true; });
    return row_spans_data_url(pic, b, foreground);
}

std::optional<std::string> extract_box_symbol(RgbaView pic, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                              uint8_t cap) {
    if (pic.empty()) return std::nullopt;
    const uint32_t x0 = x < 2 ? 0 : x - 2, y0 = y < 2 ? 0 : y - 2;
    // Summed in 64 bits so that a huge x + w cannot wrap before it is clipped.
    const uint32_t x1 = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{x} + w + 2, pic.width));
    const uint32_t y1 = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{y} + h + 2, pic.height));
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    const Box b{x0, y0, x1, y1};
    if (cap == 0) return isolate_box_foreground(pic, x0, y0, x1, y1);

    uint32_t F = 0;
    for (uint32_t yy = y0; yy < y1; ++yy)
        for (uint32_t xx = x0; xx < x1; ++xx) F = std::max<uint32_t>(F, brightness(pic.pixel(xx, yy)));
    std::vector<uint32_t> edge;
    edge.reserve(2 * (x1 - x0) + 2 * (y1 - y0));
    for_each_edge_sample(pic, b, [&](const uint8_t* p) { edge.push_back(brightness(p)); });
    const uint32_t E = upper_median(edge);
    // With an edge median of 30 the brightest pixel must reach 70; the 255 limit keeps the demand
    // reachable on a bright edge.
    if (F < std::min<uint32_t>(E + kStandOut, 255)) return std::nullopt;
    // Halfway between edge and peak, lowered to cap if needed: 40 and 240 give 140, or 120 under a
    // cap of 120.
    const uint32_t T = std::min<uint32_t>(cap, (F + E) / 2);
    return row_spans_data_url(pic, b, [T](const uint8_t* p) { return brightness(p) > T; });
}

}  // namespace quorin
