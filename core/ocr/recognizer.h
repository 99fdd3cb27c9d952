#pragma once
// The text recognition interface and the word records passed around by the
// text readers. An engine reports words in pixels of the picture it was given
// (`EngineWord`); the readers work on words in pixels of the source picture
// they started from (`OcrWord`).
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/image.h"
#include "core/base/result.h"

namespace quorin {

struct EngineWord {
    std::string text;  // UTF-8
    double x = 0, y = 0, w = 0, h = 0;
    uint32_t line = 0;  // 0-based engine line, in the engine's line order
    // How sure the engine is, 0 … 1; an engine without such a figure reports 1.
    double confidence = 1.0;
    bool operator==(const EngineWord&) const = default;
};

struct OcrWord {
    std::string text;
    uint32_t x = 0, y = 0;
    uint32_t w = 0, h = 0;  // always covers the engine's box (see scale_rects)
    uint32_t line = 0;      // engine line; later steps may renumber
    double confidence = 1.0;
    bool operator==(const OcrWord&) const = default;
};

// One engine; used by one thread at a time. Releasing the handle releases it.
class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;
    // `pixels`: width × height pixels, 4 bytes each in the order blue, green,
    // red, alpha, rows packed. Blocks until the engine is done. Words come in
    // the engine's order: by line, then within the line.
    virtual Result<std::vector<EngineWord>> recognize_words(std::span<const uint8_t> pixels, uint32_t width,
                                                            uint32_t height) = 0;
    // The same for a grey picture, one byte a pixel, rows packed: the form the
    // preparation passes make, a quarter of the bytes. An engine that reads
    // grey takes it as it is; by default the picture is handed to
    // recognize_words with blue = green = red = grey and alpha 255.
    virtual Result<std::vector<EngineWord>> recognize_grey_words(std::span<const uint8_t> grey, uint32_t width,
                                                                 uint32_t height);
    // The largest width or height the engine is handed; callers halve bigger pictures.
    virtual uint32_t max_image_dimension() = 0;
};

using TextRecognizerHandle = std::unique_ptr<TextRecognizer>;

// What the user is shown when no English engine can be created.
inline constexpr std::string_view kEnglishOcrMissing =
    "Windows English OCR is not installed (Settings > Time & language > Language > English)";
// Stands in when an engine cannot tell its limit.
inline constexpr uint32_t kFallbackMaxImageDimension = 2600;

// Engine words to source pixels: s is source pixels per recognised pixel.
// Positions are cut to whole pixels; sizes rounded up plus one, so the word box
// always covers the engine's box.
std::vector<OcrWord> scale_rects(std::vector<EngineWord> words, double s);

}  // namespace quorin
