#pragma once
// RGBA8 pictures (rows packed) and rectangles in pixels.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"

namespace quorin {

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba&) const = default;
};

struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const PixelRect&) const = default;
    bool empty() const { return w <= 0 || h <= 0; }
    int right() const { return x + w; }
    int bottom() const { return y + h; }
    // Intersection; empty (w/h 0) when they don't meet.
    PixelRect intersect(const PixelRect& o) const;
};

// x, y, w, h as fractions of the picture's width and height.
using FrameBox = std::array<double, 4>;

class RgbaImage {
public:
    RgbaImage() = default;
    RgbaImage(int w, int h, Rgba fill = {0, 0, 0, 255});
    // Takes over packed RGBA rows; the size must be w*h*4.
    static RgbaImage from_bytes(int w, int h, std::vector<uint8_t> rgba);

    int width() const { return w_; }
    int height() const { return h_; }
    bool empty() const { return w_ <= 0 || h_ <= 0; }
    const uint8_t* data() const { return px_.data(); }
    uint8_t* data() { return px_.data(); }
    const std::vector<uint8_t>& bytes() const { return px_; }
    std::vector<uint8_t>& bytes() { return px_; }
    size_t stride() const { return static_cast<size_t>(w_) * 4; }

    Rgba at(int x, int y) const {
        const uint8_t* p = &px_[(static_cast<size_t>(y) * w_ + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    // Clamped to the picture; an empty picture gives transparent black.
    Rgba at_clamped(int x, int y) const;
    void set(int x, int y, Rgba c) {
        uint8_t* p = &px_[(static_cast<size_t>(y) * w_ + x) * 4];
        p[0] = c.r; p[1] = c.g; p[2] = c.b; p[3] = c.a;
    }
    void fill_rect(PixelRect r, Rgba c);  // clipped

    // Copy of a part; the rectangle is clipped to the picture.
    RgbaImage crop(PixelRect r) const;
    bool operator==(const RgbaImage&) const = default;

private:
    int w_ = 0, h_ = 0;
    std::vector<uint8_t> px_;
};

// A borrowed RGBA picture (4 bytes a pixel, rows `stride` bytes apart: packed
// unless it is a part of a larger picture); the owner keeps the bytes alive
// while the view is used. Readers never look at alpha unless they say so.
struct RgbaView {
    const uint8_t* px = nullptr;
    uint32_t width = 0, height = 0;
    size_t stride = 0;

    RgbaView() = default;
    RgbaView(const uint8_t* pixels, uint32_t w, uint32_t h) : px(pixels), width(w), height(h), stride(size_t{w} * 4) {}
    RgbaView(const uint8_t* pixels, uint32_t w, uint32_t h, size_t row_stride)
        : px(pixels), width(w), height(h), stride(row_stride) {}
    RgbaView(const RgbaImage& img)  // NOLINT: a picture is usable wherever a view is
        : px(img.data()), width(static_cast<uint32_t>(img.width())), height(static_cast<uint32_t>(img.height())),
          stride(img.stride()) {}

    bool empty() const { return px == nullptr || width == 0 || height == 0; }
    bool packed() const { return stride == size_t{width} * 4; }
    const uint8_t* pixel(uint32_t x, uint32_t y) const { return px + static_cast<size_t>(y) * stride + size_t{x} * 4; }
    // The part of the picture in `r`, which must lie inside it; no copy.
    RgbaView part(const PixelRect& r) const {
        return RgbaView(pixel(static_cast<uint32_t>(r.x), static_cast<uint32_t>(r.y)), static_cast<uint32_t>(r.w),
                        static_cast<uint32_t>(r.h), stride);
    }
};

// The view's pixels as a picture of their own, rows packed.
RgbaImage packed_copy(RgbaView view);

// Codecs. Decoders give RGBA whatever the stored format. A picture whose
// header names more than kMaxDecodedPixels (8K UHD fits) or a side over 32768
// is refused before anything is allocated: a few bytes of header could ask
// for gigabytes.
inline constexpr uint64_t kMaxDecodedPixels = uint64_t{1} << 25;
Result<std::string> encode_png(RgbaView img);
// The same PNG handed to `write` piece by piece (files written as they are
// encoded); a piece it refuses (false) ends the encoding with its `refusal` text.
using PngWriter = std::function<bool(const char* data, size_t size)>;
Status write_png(RgbaView img, const PngWriter& write, const std::string& refusal);
// Colour type RGB: alpha is dropped.
Result<std::string> encode_png_rgb(RgbaView img);
Result<RgbaImage> decode_png(std::string_view bytes);
Result<std::string> encode_jpeg(const RgbaImage& img, int quality);
Result<std::string> encode_jpeg(RgbaView img, int quality);
Result<RgbaImage> decode_jpeg(std::string_view bytes);
// PNG or JPEG by their signature.
Result<RgbaImage> decode_image(std::string_view bytes);
// "data:image/png;base64," followed by the standard base64 of the PNG file bytes.
std::string png_data_url(std::string_view png_bytes);
// The size a picture gets under a largest width: its own when it fits, else that
// width and the height in proportion (rounded half away from zero, at least 1).
struct ScaledSize {
    uint32_t width = 0, height = 0;
    bool operator==(const ScaledSize&) const = default;
};
ScaledSize scaled_to_width(uint32_t width, uint32_t height, uint32_t max_width);
// JPEG of the picture, first scaled (triangle filter) to scaled_to_width when wider
// than max_width. Fails with the encoder's text.
Result<std::string> encode_scaled_jpeg(RgbaView img, uint32_t max_width, int quality);
// "data:image/jpeg;base64," followed by the base64 of encode_scaled_jpeg.
Result<std::string> picture_data_url(RgbaView img, uint32_t max_width, int quality);

// Resamplers. Sizes below 1 give an empty picture.
RgbaImage resize_nearest(const RgbaImage& img, int w, int h);
RgbaImage resize_bilinear(const RgbaImage& img, int w, int h);
// Box filter: each target pixel averages the source pixels it covers (down-scaling).
RgbaImage resize_area(const RgbaImage& img, int w, int h);
// Separable triangle (tent) filter of support 1, widened by the reduction factor when
// shrinking; every channel on its own (colour not weighted by alpha), rounded and clamped.
RgbaImage resize_triangle(const RgbaImage& img, int w, int h);
RgbaImage resize_triangle(RgbaView img, int w, int h);
// Separable resampling with a published kernel: the triangle above, Catmull-Rom
// (cubic, B = 0, C = 1/2, support 2) or Lanczos with a window of 3; the support
// widens by the reduction factor when shrinking, taps past the edges are dropped
// and the rest renormalised, results rounded and clamped per channel.
enum class ResizeFilter { Triangle, CatmullRom, Lanczos3 };
RgbaImage resize_filtered(RgbaView img, int w, int h, ResizeFilter filter);

}  // namespace quorin
