#pragma once
// The picture operations around a snapshot: covering the private parts,
// JPEG and PNG forms, and the data URLs the pages send and receive.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/image.h"
#include "core/base/result.h"
#include "core/frames/frame_hub.h"

namespace quorin {

// Fractions of the picture width (x, w) and height (y, h).
struct PrivateRect {
    double x = 0, y = 0, w = 0, h = 0;
};

inline constexpr uint8_t kMaskRed = 18, kMaskGreen = 18, kMaskBlue = 24;

// A copy (same size and frame number) with every rectangle filled with the mask
// colour; alpha kept. Rectangles are clamped to the picture; NaN counts as 0.
Frame mask_picture_rects(const Frame& picture, const std::vector<PrivateRect>& rects);

struct RgbPicture {
    std::vector<uint8_t> pixels;  // 3 bytes a pixel, rows packed
    uint32_t width = 0, height = 0;
};

// Alpha dropped; scaled down with a triangle filter to scaled_to_width (core/base/image.h)
// when wider than max_width.
RgbPicture picture_rgb_bytes(RgbaView picture, uint32_t max_width);

// Base64 of a baseline JPEG of the picture at most max_width wide; quality 1 to 100.
// The data URL of the same is picture_data_url (core/base/image.h), the RGB PNG
// file encode_png_rgb.
Result<std::string> encode_picture_jpeg(RgbaView picture, uint32_t max_width, uint8_t quality);

struct DataUrlPicture {
    std::string bytes;
    std::string extension;  // "png", "jpg", "webp" or "bmp"
};

// "data:image/<png|jpeg|webp|bmp>;base64," and canonical base64; nothing for
// any other text.
std::optional<DataUrlPicture> decode_data_url(std::string_view text);

}  // namespace quorin
