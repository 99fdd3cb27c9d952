#pragma once
// Picture preparation: a source picture becomes a grey picture with dark text
// on a light ground in one of four ways, is enlarged when small and halved
// until the engine accepts it, and the words that come back are mapped to
// source pixels.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/base/image.h"
#include "core/base/result.h"
#include "core/ocr/recognizer.h"

namespace quorin {

enum class PrepMode : uint8_t {
    invert_max = 0,      // light text of any colour on a dark ground
    bright_stretch = 1,  // bright or coloured text; everything up to 150 becomes ground
    stroke_mask = 2,     // light strokes between darker edges, for busy scenes
    invert_min = 3,      // slanted phone text
};

// A picture in the engine's form: one grey byte a pixel, rows packed.
struct PreparedPicture {
    std::vector<uint8_t> grey;
    uint32_t width = 0, height = 0;
    double scale = 1.0;  // source pixels per prepared pixel
};

// Pictures lower than this are read at twice their size.
inline constexpr int kDoubleBelowHeight = 60;

PreparedPicture prepare_picture(RgbaView picture, PrepMode mode, uint32_t max_dimension);
// The same into `out`, whose buffer is reused.
void prepare_picture_into(RgbaView picture, PrepMode mode, uint32_t max_dimension, PreparedPicture& out);

// Grey value of one pixel for the per-pixel modes (not stroke_mask).
uint8_t prep_grey(PrepMode mode, uint8_t r, uint8_t g, uint8_t b);

// Strokes of bright text, one byte per source pixel (1 on a stroke).
std::vector<uint8_t> find_bright_strokes(RgbaView picture);
// The same into `out`, whose buffer is reused.
void find_bright_strokes_into(RgbaView picture, std::vector<uint8_t>& out);

// One pass: prepare, recognise, and return the words in pixels of `picture`.
Result<std::vector<OcrWord>> recognize_prepared_words(TextRecognizer& recognizer, RgbaView picture,
                                                      PrepMode mode);

// The passes invert_max and bright_stretch as two calls of
// recognize_prepared_words make them (the recogniser's limit asked before
// each), the picture read once for both where the limit allows; the first
// recogniser error ends them.
struct FirstPasses {
    std::vector<OcrWord> first, second;
};
Result<FirstPasses> recognize_first_passes(TextRecognizer& recognizer, RgbaView picture);

// The region (fractions of the picture) as a picture of its own; none when it
// is under 8 pixels wide or high once clamped to the picture.
std::optional<RgbaImage> crop_fraction_region(const RgbaImage& picture, double x, double y, double w, double h);
// The same out of a borrowed picture (a shared frame is cut without a copy of its own).
std::optional<RgbaImage> crop_fraction_region(RgbaView picture, double x, double y, double w, double h);
// The pixels crop_fraction_region would cut out of a picture of that size; none when it would cut nothing.
std::optional<PixelRect> fraction_region_rect(uint32_t width, uint32_t height, double x, double y, double w, double h);

}  // namespace quorin
