#pragma once
// Text recognition of a frame rectangle for page scripts: the span is cut
// out, optionally stretched in contrast, framed in black and resized, read,
// and the word boxes are mapped back to frame pixels (or left in the prepared
// picture's pixels with what is needed to map them).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/image.h"
#include "core/ocr/recognizer.h"
#include "core/pagescript/frame_rect.h"
#include "core/pagescript/host_options.h"

namespace quorin {

inline constexpr std::string_view kEmptyOcrAnswer = R"({"text":"","words":[]})";
inline constexpr uint64_t kMaxOcrPixels = 8'294'400;  // 3840 x 2160
inline constexpr uint32_t kMaxOcrBorder = 200;
inline constexpr uint32_t kMinOcrSpan = 8;

// How the recognised picture was made from the span.
struct OcrGeometry {
    uint32_t x0 = 0, y0 = 0;      // the span's top-left in frame pixels
    uint32_t border = 0;          // B
    uint64_t framed_w = 0, framed_h = 0;  // Y by Z: span plus border
    uint64_t target_w = 0, target_h = 0;  // Wn by Hn: after resizing
    bool triangle = false;        // resize filter forced by `shrink`
    bool operator==(const OcrGeometry&) const = default;
};

// The picture sizes the options ask for on a span of cw by ch pixels.
OcrGeometry ocr_geometry(PixelSpan span, const OcrOpts& opts);
// floor(Wn / max(Y, 1)): the whole upscaling factor, 0 when shrunk narrower.
uint64_t ocr_scale_factor(const OcrGeometry& g);
// A recognised word's box in frame pixels.
OcrWord map_word_to_frame(const OcrWord& w, const OcrGeometry& g);
// c <= 6 becomes 0, the rest min(255, (c - 6) * boost); alpha kept.
void boost_contrast(RgbaImage& picture, int32_t boost);
// The picture handed to recognition.
RgbaImage prepare_ocr_picture(RgbaView frame, PixelSpan span, const OcrOpts& opts, const OcrGeometry& g);

// The reading's JSON text; the empty reading without a recogniser, for a span
// under 8 by 8 pixels or when recognition fails.
std::string ocr_frame_region(RgbaView frame, TextRecognizer* recognizer, const PxRect& rect, const OcrOpts& opts);

}  // namespace quorin
