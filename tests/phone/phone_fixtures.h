#pragma once
// Shared pieces of the phone reader tests: scripted readings and word builders.
#include <string>
#include <vector>

#include "core/ocr/recognizer.h"
#include "tests/support/scripted_recognizer.h"

namespace quorin::test {

using Words = std::vector<EngineWord>;

// Every recognition pass reads the same words (so the best-pass reading takes
// them as they are). Boxes are pixels of the picture handed over; the words
// come back one pixel larger each way.
inline void answer_always(ScriptedRecognizer& rec, Words words) {
    rec.otherwise([words](const ScriptedRecognizer::Call&) { return ScriptedRecognizer::Answer(words); });
}

inline OcrWord word(std::string text, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t line = 0) {
    return OcrWord{std::move(text), x, y, w, h, line};
}

}  // namespace quorin::test
