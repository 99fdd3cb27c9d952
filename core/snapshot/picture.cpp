/*
 * Prepares pictures for a snapshot and takes them in from data URLs. Masking works on a copy of
 * the frame and maps fractions to whole pixels; the RGB and JPEG forms shrink a picture that is
 * too wide and never touch their source. The functions share no state, so a caller that wants
 * private areas covered in an encoded form has to mask first and encode the result.
 */
#include "core/snapshot/picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "core/base/base64.h"
#include "core/base/image.h"

namespace quorin {

namespace {

// NaN is caught first because std::clamp would hand it back, and converting it to an integer is
// undefined.
double clamp_fraction(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }

// Rounds down: 0.5 of 101 pixels is 50. A fraction within 0 to 1 keeps the result at or below the
// size, so it can serve as an exclusive end.
uint32_t to_pixel(double fraction, uint32_t size) { return static_cast<uint32_t>(fraction * size); }

}  // namespace

Frame mask_picture_rects(const Frame& picture, const std::vector<PrivateRect>& rects) {
    Frame out = picture;
    if (frame_view(out).empty()) return out;
    const uint32_t W = out.width, H = out.height;
    for (const PrivateRect& r : rects) {
        // Both edges are clamped, not the width: x = -0.25 with w = 0.5 on 1000 pixels covers
        // columns 0 to 249.
        const uint32_t x0 = to_pixel(clamp_fraction(r.x), W), x1 = to_pixel(clamp_fraction(r.x + r.w), W);
        const uint32_t y0 = to_pixel(clamp_fraction(r.y), H), y1 = to_pixel(clamp_fraction(r.y + r.h), H);
        // Also drops rectangles of negative width or height, whose end falls before their start.
        if (x0 >= x1 || y0 >= y1) continue;
        for (uint32_t row = y0; row < y1; ++row) {
            uint8_t* p = out.pixels.data() + (static_cast<size_t>(row) * W + x0) * 4;
            for (uint32_t c = x0; c < x1; ++c, p += 4) {
                p[0] = kMaskRed;
                p[1] = kMaskGreen;
                p[2] = kMaskBlue;
            }
        }
    }
    return out;
}

RgbPicture picture_rgb_bytes(RgbaView picture, uint32_t max_width) {
    RgbPicture out;
    if (picture.empty()) return out;
    const ScaledSize size = scaled_to_width(picture.width, picture.height, max_width);
    RgbaImage scaled;
    RgbaView src = picture;
    // src may point into scaled, which is why scaled is declared outside this branch and lives
    // until the copy is done.
    if (size.width != picture.width) {
        scaled = resize_triangle(picture, static_cast<int>(size.width), static_cast<int>(size.height));
        src = RgbaView(scaled);
    }
    out.width = src.width;
    out.height = src.height;
    out.pixels.resize(static_cast<size_t>(src.width) * src.height * 3);
    uint8_t* to = out.pixels.data();
    for (uint32_t y = 0; y < src.height; ++y) {
        const uint8_t* row = src.pixel(0, y);
        for (uint32_t x = 0; x < src.width; ++x, to += 3) std::copy_n(row + size_t{x} * 4, 3, to);
    }
    return out;
}

// The encoder reads red, green and blue of each four bytes, as the RGB copy would hold them.
Result<std::string> encode_picture_jpeg(RgbaView picture, uint32_t max_width, uint8_t quality) {
    Result<std::string> jpeg = encode_scaled_jpeg(picture, max_width, quality);
    if (!jpeg) return make_error(jpeg.error());
    return base64_encode(*jpeg);
}

std::optional<DataUrlPicture> decode_data_url(std::string_view text) {
    struct Type {
        std::string_view prefix, extension;
    };
    // The whole header is compared: a text that merely mentions a type is no picture of it.
    static constexpr std::array<Type, 4> kTypes = {{
        {"data:image/png;base64,", "png"},
        {"data:image/jpeg;base64,", "jpg"},
        {"data:image/webp;base64,", "webp"},
        {"data:image/bmp;base64,", "bmp"},
    }};
    for (const Type& t : kTypes) {
        if (!text.starts_with(t.prefix)) continue;
        std::optional<std::string> bytes = base64_decode(text.substr(t.prefix.size()));
        // A matching header settles the type, so bad base64 ends the search instead of trying the
        // other types.
        if (!bytes) return std::nullopt;
        return DataUrlPicture{std::move(*bytes), std::string(t.extension)};
    }
    return std::nullopt;
}

}  // namespace quorin
