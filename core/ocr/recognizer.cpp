/*
 * Hands grey pictures to a colour engine and turns the engine's boxes into source-pixel words. The
 * default recognize_grey_words checks the buffer size, widens each byte to four and passes the
 * result to recognize_words. scale_rects later multiplies each box by the scale, keeping text,
 * line and confidence.
 */
#include "core/ocr/recognizer.h"

#include <cmath>
#include <string>

namespace quorin {
namespace {

constexpr double kU32Max = 4294967295.0;

// Casting NaN or an out-of-range double to an integer is undefined, and std::clamp lets NaN
// through, hence the separate test.
uint32_t clamp_to_u32(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<uint32_t>(std::clamp(v, 0.0, kU32Max));
}

// Sizes grow by one pixel so a box that was cut at its left edge still reaches its right one.
uint32_t covering_size(double v) {
    // At x 10.9 and width 5.0 the right edge is 15.9; x is cut to 10, so width 5 would stop at 15,
    // while 6 reaches 16.
    uint32_t n = clamp_to_u32(std::ceil(v));
    return n == UINT32_MAX ? n : n + 1;
}

}  // namespace

Result<std::vector<EngineWord>> TextRecognizer::recognize_grey_words(std::span<const uint8_t> grey, uint32_t width,
                                                                     uint32_t height) {
    if (grey.size() != static_cast<size_t>(width) * height)
        return make_error("OCR failed: the grey picture holds " + std::to_string(grey.size()) + " bytes, not " +
                          std::to_string(width) + " × " + std::to_string(height));
    // Kept per thread to save an allocation per picture; the next call on the same thread
    // overwrites it.
    thread_local std::vector<uint8_t> bgra;
    bgra.resize(grey.size() * 4);
    for (size_t p = 0; p < grey.size(); ++p) {
        uint8_t* o = &bgra[p * 4];
        o[0] = o[1] = o[2] = grey[p];
        o[3] = 255;
    }
    return recognize_words(bgra, width, height);
}

std::vector<OcrWord> scale_rects(std::vector<EngineWord> words, double s) {
    std::vector<OcrWord> out;
    out.reserve(words.size());
    for (auto& w : words) {
        out.push_back(OcrWord{std::move(w.text), clamp_to_u32(w.x * s), clamp_to_u32(w.y * s), covering_size(w.w * s),
                              covering_size(w.h * s), w.line, w.confidence});
    }
    return out;
}

}  // namespace quorin
