#include "core/ocr/recognizer.h"

#include <cmath>

namespace quorin {
namespace {

constexpr double kU32Max = 4294967295.0;

uint32_t clamp_to_u32(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<uint32_t>(std::clamp(v, 0.0, kU32Max));
}

// Sizes grow by one pixel so a box that was cut at its left edge still reaches its right one.
uint32_t covering_size(double v) {
    uint32_t n = clamp_to_u32(std::ceil(v));
    return n == UINT32_MAX ? n : n + 1;
}

}  // namespace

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
