#pragma once
// Pixel layouts of the sources (RGBA, BGRA/BGRX, YUY2) into what the engine and
// the pages want, in 10-bit fixed point; crop fractions into pixels.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/base/image.h"
#include "core/frames/frame_hub.h"

namespace quorin {

// Always inside the picture and at least 1x1. width and height must be at least 1.
PixelRect crop_rect_from_fractions(uint32_t width, uint32_t height, const Crop& crop);

// None for an empty picture or one with fewer bytes than its size needs.
// `print`: the cut rows are printed as they are copied.
std::optional<FramePixels> crop_frame_pixels(std::span<const uint8_t> rgba, uint32_t width, uint32_t height,
                                             const Crop& crop, bool print = false);

// Packed RGBA no wider than max_width (whole-number factor, 4 samples per output pixel),
// alpha 255. row_stride is in bytes. An input too short for its size gives an empty picture.
PreviewPicture downscale_to_max_width(std::span<const uint8_t> pixels, uint32_t width, uint32_t height,
                                      size_t row_stride, bool input_is_bgra, uint32_t max_width);
PreviewPicture downscale_to_max_width(std::span<const uint8_t> pixels, uint32_t width, uint32_t height,
                                      size_t row_stride, bool input_is_bgra);

// BT.709 limited range; width rounded down to even. Short input gives an empty result.
std::vector<uint8_t> bgra_to_yuy2(std::span<const uint8_t> bgra, uint32_t width, uint32_t height);

// width*height*4 bytes; an odd last pixel stays 0,0,0,0. Short input gives an empty result.
std::vector<uint8_t> yuy2_to_rgba(std::span<const uint8_t> yuy2, uint32_t width, uint32_t height, YuvColor color);

// B,G,R,X rows with a stride into packed R,G,B,255 (dst holds width*height*4 bytes).
void bgrx_rows_to_rgba(const uint8_t* src, size_t src_stride, uint32_t width, uint32_t height, uint8_t* dst);

// What the sources make frames with: their pixels in the frame's form, every
// row printed in the pass that writes it (row_prints.h).
// Rows `stride` bytes apart (B,G,R,X or R,G,B,A) into packed rows.
FramePixels frame_pixels_from_rows(const uint8_t* src, size_t stride, uint32_t width, uint32_t height, RowForm form);
// A source's own buffer of packed rows, turned into the frame's form in place.
// Short input gives an empty result.
FramePixels frame_pixels_in_place(std::vector<uint8_t> pixels, uint32_t width, uint32_t height, RowForm form);
// As yuy2_to_rgba.
FramePixels frame_pixels_from_yuy2(std::span<const uint8_t> yuy2, uint32_t width, uint32_t height, YuvColor color);
// In place: swap the first and third byte of every pixel, fourth byte 255.
void bgrx_to_rgba_in_place(std::span<uint8_t> pixels);

}  // namespace quorin
