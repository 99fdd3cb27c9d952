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

#include "tests/support/canvas.h"

namespace quorin::test {

inline constexpr Rgb kPhoneNight{18, 20, 24}, kPhoneScreen{235, 235, 235}, kPhoneInk{40, 40, 44};

// A 400 × 640 frame with the phone screen at (50, 40, 300, 560), whose corners
// are whole fractions of the frame, so the screen's crop starts exactly there.
// Words are placed in crop pixels and drawn as ink strokes.
struct PhoneScene {
    Canvas c{400, 640, kPhoneNight};
    PixelRect screen{50, 40, 300, 560};
    Words words;
    uint32_t next_line = 0;

    PhoneScene() { c.box(screen, kPhoneScreen); }
    // One recognised line of words starting at crop (x, y), each 7 pixels a letter.
    PhoneScene& row(const std::vector<std::string>& texts, int x, int y, int h = 14, Rgb ink = kPhoneInk) {
        for (const auto& t : texts) {
            const int w = 7 * static_cast<int>(t.size());
            word(t, x, y, w, h, ink);
            x += w + 8;
        }
        ++next_line;
        return *this;
    }
    // A word whose box after reading is exactly (x, y, w, h) in crop pixels.
    PhoneScene& word(std::string text, int x, int y, int w, int h, Rgb ink = kPhoneInk) {
        words.push_back(engine_word(std::move(text), x, y, w - 1, h - 1, next_line));
        c.strokes({screen.x + x, screen.y + y, w, h}, ink);
        return *this;
    }
    // Picture pixels of a crop position.
    PixelRect at(int x, int y, int w, int h) const { return {screen.x + x, screen.y + y, w, h}; }
};

}  // namespace quorin::test
