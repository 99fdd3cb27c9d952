/*
 * Cuts small pictures out of a larger one as PNG data and estimates a typical light-grey colour
 * near the left end of a line. The colour search gathers one sample per row and passes them to the
 * channel-wise median, which keeps a few odd pixels from deciding the result.
 */
#include "core/phone/picture_utils.h"

#include <algorithm>
#include <array>

namespace quorin {
namespace {

// There is no upper limit, so pure white counts as light grey too.
bool light_grey(Rgb c) { return channel_min(c) >= 90 && channel_spread(c) <= 45; }

}  // namespace

std::optional<std::string> crop_scale_rgba(RgbaView picture, int32_t origin_x, int32_t origin_y, OffsetBox box,
                                           uint32_t target_height) {
    if (picture.empty() || target_height == 0) return std::nullopt;
    // A negative start moves to 0 without shortening the box: x = -10 with w = 50 reads columns 0
    // to 49, not 0 to 39. Only the right and bottom edges cut the size.
    const int64_t x0 = std::max<int64_t>(static_cast<int64_t>(origin_x) + box.x, 0);
    const int64_t y0 = std::max<int64_t>(static_cast<int64_t>(origin_y) + box.y, 0);
    const int64_t room_x = std::max<int64_t>(static_cast<int64_t>(picture.width) - x0, 0);
    const int64_t room_y = std::max<int64_t>(static_cast<int64_t>(picture.height) - y0, 0);
    const int64_t w = std::min<int64_t>(box.w, room_x), h = std::min<int64_t>(box.h, room_y);
    if (w < 4 || h < 4) return std::nullopt;

    RgbaImage cut(static_cast<int>(w), static_cast<int>(h));
    for (int64_t row = 0; row < h; ++row) {
        const uint8_t* src = picture.pixel(static_cast<uint32_t>(x0), static_cast<uint32_t>(y0 + row));
        uint8_t* dst = cut.data() + static_cast<size_t>(row) * cut.stride();
        for (int64_t col = 0; col < w; ++col) {
            dst[4 * col] = src[4 * col];
            dst[4 * col + 1] = src[4 * col + 1];
            dst[4 * col + 2] = src[4 * col + 2];
            dst[4 * col + 3] = 255;
        }
    }
    // Integer division could give zero for a narrow cut, hence the minimum of 1: 4 x 100 scaled to
    // height 20 would be 0 wide.
    const uint64_t tw = std::max<uint64_t>(1, static_cast<uint64_t>(w) * target_height / static_cast<uint64_t>(h));
    const RgbaImage scaled = resize_triangle(cut, static_cast<int>(tw), static_cast<int>(target_height));
    auto png = encode_png(scaled);
    if (!png) return std::nullopt;
    return std::move(png.value());
}

Rgb sample_box_rows(RgbaView picture, PixelRect line, uint32_t y_lo, uint32_t y_hi) {
    if (picture.empty()) return {};
    const int64_t W = picture.width, H = picture.height;
    const int64_t lx = std::max(line.x, 0), ly = std::max(line.y, 0), lw = std::max(line.w, 0), lh = std::max(line.h, 0);
    const int64_t r0 = std::max<int64_t>(ly, y_lo);
    // r1 is exclusive and gets raised so that at least one row is read, even when the ranges do
    // not overlap. The rows themselves are clamped to the picture below.
    int64_t r1 = std::min<int64_t>({static_cast<int64_t>(y_hi), ly + lh, H - 1});
    if (r1 < r0 + 1) r1 = r0 + 1;
    const int64_t col_end = std::min<int64_t>(lx + lw / 3, W);

    std::vector<Rgb> found;
    std::vector<int64_t> rows;
    for (int64_t r = r0; r < r1; r += 2) rows.push_back(std::min(r, H - 1));
    for (const int64_t row : rows) {
        for (int64_t c = lx; c < col_end; ++c) {
            if (!light_grey(rgb_at(picture, static_cast<uint32_t>(c), static_cast<uint32_t>(row)))) continue;
            const Rgb next = rgb_at(picture, static_cast<uint32_t>(std::min(c + 6, W - 1)), static_cast<uint32_t>(row));
            if (light_grey(next)) found.push_back(next);
            // Only the first light-grey pixel of a row counts. If the pixel six columns further on
            // is not light grey, the row adds nothing.
            break;
        }
    }
    if (found.empty()) {
        const uint32_t col = static_cast<uint32_t>(std::min(lx + 6, W - 1));
        for (const int64_t row : rows) found.push_back(rgb_at(picture, col, static_cast<uint32_t>(row)));
    }
    return median_rgb(found);
}

// Channels are ranked separately, so the result may be a colour that is not in the list. For four
// reds 10, 20, 30, 40 the element at index 2, 30, is taken.
Rgb median_rgb(std::vector<Rgb>& colours) {
    const size_t n = colours.size();
    if (n == 0) return {};
    if (n == 1) return colours[0];
    std::array<uint8_t, 3> out{};
    std::vector<uint8_t> channel(n);
    for (int k = 0; k < 3; ++k) {
        for (size_t i = 0; i < n; ++i) channel[i] = k == 0 ? colours[i].r : k == 1 ? colours[i].g : colours[i].b;
        std::nth_element(channel.begin(), channel.begin() + static_cast<ptrdiff_t>(n / 2), channel.end());
        out[k] = channel[n / 2];
    }
    return {out[0], out[1], out[2]};
}

}  // namespace quorin
